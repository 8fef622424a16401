const YE = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20512%20341.333'%3e%3cpath%20fill='%23FFF'%20d='M0%2085.337h512v341.326H0z'/%3e%3cpath%20fill='%23D80027'%20d='M0%2085.337h512v113.775H0z'/%3e%3cpath%20d='M0%20312.888h512v113.775H0z'/%3e%3c/svg%3e";
export {
  YE as default
};
