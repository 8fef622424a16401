const BD = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20513%20342'%3e%3cpath%20fill='%232d6e41'%20d='M0%2085.331h513v342H0z'/%3e%3ccircle%20fill='%23F40B32'%20cx='218.902'%20cy='256.5'%20r='115'/%3e%3c/svg%3e";
export {
  BD as default
};
