const GR = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%230d5eaf'%3e%3cpath%20d='M0%200h513v38H0zM0%2076h513v38H0zM0%20152h513v38H0zM0%20228h513v38H0zM0%20304h513v38H0z'/%3e%3cpath%20d='M0%200h190v190H0z'/%3e%3c/g%3e%3cg%20fill='%23FFF'%3e%3cpath%20d='M0%2076h190v38H0z'/%3e%3cpath%20d='M76%200h38v190H76z'/%3e%3c/g%3e%3c/svg%3e";
export {
  GR as default
};
