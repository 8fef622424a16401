const MW = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20d='M0%200h513v114H0z'/%3e%3cpath%20fill='%23ce1126'%20d='M0%20114h513v114H0z'/%3e%3cpath%20fill='%23339e35'%20d='M0%20228h513v114H0z'/%3e%3ccircle%20fill='%23ce1126'%20cx='256.5'%20cy='125'%20r='95'/%3e%3cpath%20d='M0%20100h513v14H0z'/%3e%3c/svg%3e";
export {
  MW as default
};
