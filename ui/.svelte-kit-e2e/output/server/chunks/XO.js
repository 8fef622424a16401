const XO = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20450%20300'%3e%3cpath%20fill='%23FFF'%20d='M0%200h450v300H0z'/%3e%3cpath%20fill='red'%20d='M0%20100h450v200H0z'/%3e%3cpath%20fill='%23FFDF00'%20d='M0%20200h450v100H0z'/%3e%3c/svg%3e";
export {
  XO as default
};
