const MC = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%20171h513v171H0z'/%3e%3cpath%20fill='%23ce1126'%20d='M0%200h513v171H0z'/%3e%3c/svg%3e";
export {
  MC as default
};
