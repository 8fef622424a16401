const DJ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%2312ad2b'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%236ab2e7'%20d='M513%200v166.7L0%20170.8V0z'/%3e%3cpath%20fill='%23FFF'%20d='M256%20170.7%200%20342V0z'/%3e%3cpath%20fill='%23d7141a'%20d='m89.8%2092.5%2017%2052.4H162l-44.6%2032.5%2017%2052.4-44.6-32.4-44.6%2032.4%2017-52.4-44.6-32.5h55.2z'/%3e%3c/svg%3e";
export {
  DJ as default
};
