const CL = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23D80027'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M196%200h317v171H196z'/%3e%3cpath%20fill='%230037A1'%20d='M0%200h196v171H0z'/%3e%3cpath%20fill='%23FFF'%20d='M98%2024.5%20113.1%2071H162l-39.6%2028.7%2015.2%2046.5L98%20117.5l-39.6%2028.7%2015.2-46.5L34%2071h48.9z'/%3e%3c/svg%3e";
export {
  CL as default
};
