const CZ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%2311457e'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23d7141a'%20d='M513%20171v171H0l256.5-171z'/%3e%3cpath%20fill='%23FFF'%20d='M513%200v171H256.5L0%200z'/%3e%3c/svg%3e";
export {
  CZ as default
};
