const NE = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23e05206'%20d='M0%200h513v114H0z'/%3e%3cpath%20fill='%230db02b'%20d='M0%20228h513v114H0z'/%3e%3ccircle%20fill='%23e05206'%20cx='256.5'%20cy='171'%20r='32'/%3e%3c/svg%3e";
export {
  NE as default
};
