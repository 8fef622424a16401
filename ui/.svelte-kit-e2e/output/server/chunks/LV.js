const LV = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%23A2001D'%3e%3cpath%20class='st1'%20d='M0%200h513v127.6H0zM0%20214.4h513V342H0z'/%3e%3c/g%3e%3c/svg%3e";
export {
  LV as default
};
