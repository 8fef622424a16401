const CU = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FF9811'%20d='M0-40.8v422.9-211.4z'/%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%230052B4'%3e%3cpath%20d='M0%200h513v68.3H0zM0%20136.5h513v68.3H0zM0%20273.1h513v68.3H0z'/%3e%3c/g%3e%3cpath%20fill='%23D80027'%20d='M256%20170.7%200%20342V0z'/%3e%3cpath%20fill='%23FFF'%20d='m86.5%20111.4%2012.7%2039.2h41.3l-33.4%2024.2%2012.8%2039.3-33.4-24.2-33.4%2024.2%2012.8-39.3-33.4-24.2h41.2z'/%3e%3c/svg%3e";
export {
  CU as default
};
