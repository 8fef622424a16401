const GL = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23D80027'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M513%200v171H0V0z'/%3e%3ccircle%20fill='%23FFF'%20cx='185.8'%20cy='171.2'%20r='117.8'/%3e%3cpath%20fill='%23D80027'%20d='M68%20171c0-65.1%2052.8-117.8%20117.8-117.8%2065.1%200%20117.8%2052.8%20117.8%20117.8'/%3e%3c/svg%3e";
export {
  GL as default
};
