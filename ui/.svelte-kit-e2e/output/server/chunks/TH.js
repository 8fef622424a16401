const TH = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20512%20341.333'%3e%3cpath%20fill='%23FFF'%20d='M0%2085.334h512V426.66H0z'/%3e%3cpath%20fill='%230052B4'%20d='M0%20194.056h512v123.882H0z'/%3e%3cg%20fill='%23D80027'%3e%3cpath%20d='M0%2085.334h512v54.522H0zM0%20372.143h512v54.522H0z'/%3e%3c/g%3e%3c/svg%3e";
export {
  TH as default
};
