const BF = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%233d944f'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23ef2b2d'%20d='M0%200h513v171H0z'/%3e%3cpath%20fill='%23FFDA44'%20d='m256%20102.6%2016.9%2052h54.7l-44.2%2032.2%2016.8%2052-44.2-32.1-44.2%2032.1%2016.8-52-44.2-32.2h54.7z'/%3e%3c/svg%3e";
export {
  BF as default
};
