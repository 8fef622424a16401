const BJ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23008751'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23fcd116'%20d='M197%200h316v171H197z'/%3e%3cpath%20fill='%23e8112d'%20d='M197%20171h316v171H197z'/%3e%3c/svg%3e";
export {
  BJ as default
};
