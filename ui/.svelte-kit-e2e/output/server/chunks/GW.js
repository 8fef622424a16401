const GW = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%236DA544'%20d='M0%200h512v342H0z'/%3e%3cpath%20fill='%23FFDA44'%20d='M0%200h512v171H0z'/%3e%3cpath%20fill='%23D80027'%20d='M0%200h182v342H0z'/%3e%3cpath%20d='m98.3%20109.8%2015.1%2046.5h48.9L122.8%20185l15.1%2046.5-39.6-28.7-39.5%2028.7L73.9%20185l-39.6-28.7h48.9z'/%3e%3c/svg%3e";
export {
  GW as default
};
