const BH = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23D80027'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='m222.8%2034.3-85.2%2034.2%2085.2%2034.1-85.2%2034.1%2085.2%2034.1-85.2%2034.1%2085.2%2034.1-85.2%2034.1%2085.2%2034.1-85.2%2034.8H0V0h137.6z'/%3e%3c/svg%3e";
export {
  BH as default
};
