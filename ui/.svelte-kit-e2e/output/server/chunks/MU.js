const MU = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23d01c1f'%20d='M0%200h513v85.5H0z'/%3e%3cpath%20fill='%232d3359'%20d='M0%2085.5h513V171H0z'/%3e%3cpath%20fill='%23f7b718'%20d='M0%20171h513v85.5H0z'/%3e%3cpath%20fill='%23008658'%20d='M0%20256.5h513V342H0z'/%3e%3c/svg%3e";
export {
  MU as default
};
