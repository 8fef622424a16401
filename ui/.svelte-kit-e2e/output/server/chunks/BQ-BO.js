const BQBO = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23012a87'%20d='M0%20342h513V0z'/%3e%3cpath%20fill='%23f9d90f'%20d='M250.4%200H0v166.9z'/%3e%3cpath%20fill='%23dc171d'%20d='m140.4%20118.3%2012.2%2021.2h24.5l-12.3%2021.1%2012.3%2021.2h-24.5L140.4%20203l-12.2-21.2h-24.5l12.3-21.2-12.3-21.1h24.5z'/%3e%3ccircle%20fill='none'%20stroke='%23000'%20stroke-width='9'%20stroke-miterlimit='10'%20cx='140.4'%20cy='160.6'%20r='57.7'/%3e%3c/svg%3e";
export {
  BQBO as default
};
