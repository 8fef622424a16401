const IC = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20300%20200'%3e%3cpath%20fill='%23fc0'%20d='M0%200h300v200H0z'/%3e%3cpath%20fill='%230768a9'%20d='M0%200h200v200H0z'/%3e%3cpath%20fill='%23fff'%20d='M0%200h100v200H0z'/%3e%3c/svg%3e";
export {
  IC as default
};
