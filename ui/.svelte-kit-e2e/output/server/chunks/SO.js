const SO = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20512%20341.333'%3e%3cpath%20fill='%23338AF3'%20d='M0%2085.331h512v341.337H0z'/%3e%3cpath%20fill='%23FFF'%20d='m256%20157.273%2022.663%2069.748H352l-59.332%2043.106%2022.664%2069.749L256%20296.769l-59.332%2043.107%2022.664-69.749L160%20227.021h73.337z'/%3e%3c/svg%3e";
export {
  SO as default
};
