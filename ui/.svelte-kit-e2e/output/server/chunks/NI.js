const NI = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%230067c6'%3e%3cpath%20d='M0%200h513v114H0zM0%20228h513v114H0z'/%3e%3c/g%3e%3ccircle%20fill='none'%20stroke='%23FFDA44'%20stroke-width='5'%20cx='256.5'%20cy='171'%20r='50'/%3e%3cpath%20fill='%230a47a5'%20d='M285.7%20176.7h-58.4l-9.8%2016.9h78z'/%3e%3cpath%20fill='%236fd8f3'%20d='m256.5%20126.1-29.2%2050.6h58.4z'/%3e%3cpath%20fill='%2397c924'%20d='M221.7%20186.4h69.6l-8-13.9h-53.6z'/%3e%3ccircle%20fill='red'%20cx='256.5'%20cy='161'%20r='5'/%3e%3c/svg%3e";
export {
  NI as default
};
