const PW = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%2309f'%20d='M0%200h513v342H0z'/%3e%3ccircle%20fill='%23ff0'%20cx='220'%20cy='171'%20r='74'/%3e%3c/svg%3e";
export {
  PW as default
};
