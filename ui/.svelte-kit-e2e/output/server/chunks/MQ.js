const MQ = "data:image/svg+xml,%3csvg%20viewBox='0%200%20900%20600'%20xmlns='http://www.w3.org/2000/svg'%3e%3cpath%20fill='%23231f1e'%20d='M0%200h900v600H0z'/%3e%3cpath%20fill='%2300a650'%20d='M0%200h900v300H0z'/%3e%3cpath%20fill='%23ef1923'%20d='m0%200%20450%20300L0%20600z'/%3e%3c/svg%3e";
export {
  MQ as default
};
