const MM = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23fecb00'%20d='M0%200h513v114H0z'/%3e%3cpath%20fill='%2334b233'%20d='M0%20114h513v114H0z'/%3e%3cpath%20fill='%23ea2839'%20d='M0%20228h513v114H0z'/%3e%3cpath%20fill='%23FFF'%20d='M384.8%20142.2h-98L256.5%2049l-30.3%2093.2h-98l79.3%2057.6-30.3%2093.2%2079.3-56.9%2079.3%2056.9-30.3-93.2%2079.3-57.6z'/%3e%3c/svg%3e";
export {
  MM as default
};
