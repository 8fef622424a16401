const BV = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23EF2B2D'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20class='st1'%20d='M139.9%200h93.3v342h-93.3z'/%3e%3cpath%20fill='%23FFF'%20class='st1'%20d='M0%20119h513v104.1H0z'/%3e%3cpath%20fill='%23002868'%20d='M163.2%200h46.6v342h-46.6z'/%3e%3cpath%20fill='%23002868'%20d='M0%20145h513v52H0z'/%3e%3c/svg%3e";
export {
  BV as default
};
