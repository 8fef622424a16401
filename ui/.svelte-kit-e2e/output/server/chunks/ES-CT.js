const ESCT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20810%20540'%3e%3cpath%20fill='%23FCDD09'%20d='M0%200h810v540H0z'/%3e%3cpath%20stroke='%23DA121A'%20stroke-width='60'%20d='M0%2090h810m0%20120H0m0%20120h810m0%20120H0'/%3e%3c/svg%3e";
export {
  ESCT as default
};
