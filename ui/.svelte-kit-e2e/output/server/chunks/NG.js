const NG = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%23008751'%3e%3cpath%20d='M0%200h171v342H0zM342%200h171v342H342z'/%3e%3c/g%3e%3c/svg%3e";
export {
  NG as default
};
