const PR = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%23E00'%3e%3cpath%20d='M0%200h513v68.4H0zM0%20136.8h513v68.4H0zM0%20273.6h513V342H0z'/%3e%3c/g%3e%3cpath%20fill='%2304F'%20d='M256.5%20171%200%20342V0z'/%3e%3cpath%20fill='%23FFF'%20d='m84%20110.1%2015.1%2046.5H148l-39.6%2028.8%2015.1%2046.5L84%20203.1l-39.6%2028.8%2015.1-46.5L20%20156.6h48.9z'/%3e%3c/svg%3e";
export {
  PR as default
};
