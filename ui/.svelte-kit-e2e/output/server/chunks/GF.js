const GF = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%2090%2060'%3e%3cpath%20fill='%23FDEB01'%20d='m0%200%2090%2060H0z'/%3e%3cpath%20fill='%2358A846'%20d='M90%200v60L0%200z'/%3e%3cpath%20fill='%23ED3D24'%20d='m50.7%2033.3%209.3-6.7H48.5L45%2015.7l-3.5%2010.9H30l9.3%206.7-3.6%2011%209.3-6.7%209.3%206.7z'/%3e%3c/svg%3e";
export {
  GF as default
};
