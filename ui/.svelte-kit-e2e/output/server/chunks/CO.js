const CO = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFDA44'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23D80027'%20d='M0%20256.5h513V342H0z'/%3e%3cpath%20fill='%230052B4'%20d='M0%20171h513v85.5H0z'/%3e%3c/svg%3e";
export {
  CO as default
};
