const GM = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23cf0d19'%20d='M0%200h513v100H0z'/%3e%3cpath%20fill='%230052B4'%20d='M0%20121h513v100H0z'/%3e%3cpath%20fill='%231a7e25'%20d='M0%20242h513v100H0z'/%3e%3c/svg%3e";
export {
  GM as default
};
