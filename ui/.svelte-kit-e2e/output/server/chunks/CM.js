const CM = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23ce1126'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23007a5e'%20d='M0%200h171v342H0z'/%3e%3cg%20fill='%23fcd116'%3e%3cpath%20d='M342%200h171v342H342zM256%20102.2l17.2%2053H329L283.9%20188l17.2%2053-45.1-32.7-45.1%2032.7%2017.2-53-45.1-32.8h55.8z'/%3e%3c/g%3e%3c/svg%3e";
export {
  CM as default
};
