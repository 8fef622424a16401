const MZ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23006d66'%20d='M0%200h513v104H0z'/%3e%3cpath%20d='M0%20119h513v104H0z'/%3e%3cpath%20fill='%23f4d900'%20d='M0%20238h513v104H0z'/%3e%3cpath%20fill='%23cb0f31'%20d='M256%20171%200%20342V0z'/%3e%3cpath%20fill='%23f4d900'%20d='m83.5%20109.8%2015.1%2046.5h48.9L107.9%20185l15.1%2046.5-39.5-28.7-39.6%2028.7L59%20185l-39.5-28.7h48.9z'/%3e%3c/svg%3e";
export {
  MZ as default
};
