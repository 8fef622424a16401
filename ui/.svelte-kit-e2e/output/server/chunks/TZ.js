const TZ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20512%20341.333'%3e%3cpath%20fill='%23338AF3'%20d='M0%2085.337h512v341.326H0z'/%3e%3cpath%20fill='%236DA544'%20d='M0%20426.663V85.337h512'/%3e%3cpath%20fill='%23FFDA44'%20d='M512%20152.222V85.337H411.67L0%20359.778v66.885h100.33z'/%3e%3cpath%20d='M512%2085.337v40.125L60.193%20426.663H0v-40.125L451.807%2085.337z'/%3e%3c/svg%3e";
export {
  TZ as default
};
