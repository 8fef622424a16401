const KH = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23D80027'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%230052B4'%3e%3cpath%20d='M0%200h513v114H0zM0%20228h513v114H0z'/%3e%3c/g%3e%3cpath%20fill='%23FFF'%20d='M303.5%20196.6v-17.8h-11.9v-23.7l-11.9-11.9-11.8%2011.9v-23.8L256%20119.5l-11.9%2011.8v23.8l-11.8-11.9-11.9%2011.9v23.7h-11.9v17.8h-11.9v17.8h118.8v-17.8z'/%3e%3c/svg%3e";
export {
  KH as default
};
