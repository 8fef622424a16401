const CG = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20900%20600'%3e%3cpath%20fill='%23009739'%20d='M0%200h900v600H0z'/%3e%3cpath%20d='M0%20600%20600%200h300v600z'%20fill='%23ffd100'/%3e%3cpath%20d='M900%200v600H300z'%20fill='%23dc241f'/%3e%3c/svg%3e";
export {
  CG as default
};
