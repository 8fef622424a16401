const GG = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23D80027'%20d='M308%200H204v118.7H0v104h204V342h104V222.7h205v-104H308z'/%3e%3cpath%20fill='%23FFDA44'%20d='m368.6%20188%2026%2017.3V136l-26%2017.3h-95.3V58.1l17.3-26h-69.2l17.3%2026v95.2h-95.3l-26-17.3v69.3l26-17.3h95.3v95.2l-17.3%2026h69.2l-17.3-26V188z'/%3e%3c/svg%3e";
export {
  GG as default
};
