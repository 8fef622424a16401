const SC = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23F6CA3F'%20d='M185.9%200%200%20342%20368.2%200z'/%3e%3cpath%20fill='%23007631'%20d='M513%20224.5%200%20342h513z'/%3e%3cpath%20fill='%23CB262E'%20d='M513%200H358.2L0%20342l513-224.9z'/%3e%3cpath%20fill='%23002E69'%20d='M0%200v342L185.9%200z'/%3e%3c/svg%3e";
export {
  SC as default
};
