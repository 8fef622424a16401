const GBSCT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23005EB8'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M0%20302.1V342h59.9l196.6-131.1L453.1%20342H513v-39.9L316.4%20171%20513%2039.9V0h-59.9L256.5%20131.1%2059.9%200H0v39.9L196.7%20171z'/%3e%3c/svg%3e";
export {
  GBSCT as default
};
