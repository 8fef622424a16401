const LA = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%230052B4'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%23D80027'%3e%3cpath%20d='M0%20.1h513v90.7H0zM0%20251.3h513V342H0z'/%3e%3c/g%3e%3ccircle%20fill='%23FFF'%20cx='256.5'%20cy='171'%20r='65.9'/%3e%3c/svg%3e";
export {
  LA as default
};
