const BT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FF7415'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFDA44'%20d='M513%200H0v342'/%3e%3cpath%20fill='none'%20stroke='%23FFF'%20stroke-width='42'%20stroke-miterlimit='10'%20d='M128.7%20255.5s35%2054%2067.3%2032.4c56.9-37.9-68.9-108.6-2.9-152.6%2058.3-38.8%2076.6%20103.5%20137.6%2062.8%2059-39.3-64.7-111.4-9.2-148.4%2033.4-22.2%2067.1%2032.6%2067.1%2032.6'/%3e%3c/svg%3e";
export {
  BT as default
};
