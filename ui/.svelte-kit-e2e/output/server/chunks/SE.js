const SE = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23004F8E'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23F6C500'%20d='M192.4.3h-64.2v138.8H0v64.1h128.2V342h64.2V203.2H513v-64.1H192.4z'/%3e%3c/svg%3e";
export {
  SE as default
};
