const OM = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23D80027'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M138%200h377v114H138z'/%3e%3cpath%20fill='%234A7C3A'%20d='M138%20230h377v114H138z'/%3e%3cg%20fill='none'%20stroke='%23FFF'%20stroke-width='10'%20stroke-miterlimit='2'%3e%3cpath%20d='M40.3%2035.2s37.1%2048%2050.8%2054.5c13.7%206.5%2017.1%205.7%2017.1%205.7'/%3e%3cpath%20d='M100%2035.2S62.9%2080.6%2053.3%2087.6c-9.6%207-18.7%207.8-18.7%207.8M51.7%2065.3h37.9M70.7%2035.2v30.1'/%3e%3c/g%3e%3c/svg%3e";
export {
  OM as default
};
