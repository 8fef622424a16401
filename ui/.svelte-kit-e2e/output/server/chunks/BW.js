const BW = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%236da9d2'%3e%3cpath%20d='M0%20238h513v104H0zM0%200h513v104H0z'/%3e%3c/g%3e%3cpath%20d='M0%20125.5h513v89.656H0z'/%3e%3c/svg%3e";
export {
  BW as default
};
