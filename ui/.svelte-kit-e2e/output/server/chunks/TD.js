const TD = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20512%20341.333'%3e%3cpath%20fill='%23FFDA44'%20d='M0%2085.331h512v341.337H0z'/%3e%3cpath%20fill='%230052B4'%20d='M0%2085.331h170.663v341.337H0z'/%3e%3cpath%20fill='%23D80027'%20d='M341.337%2085.331H512v341.337H341.337z'/%3e%3c/svg%3e";
export {
  TD as default
};
