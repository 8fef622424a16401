const BQSA = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23DC171D'%20d='M512%20342H0V.7h512V342z'/%3e%3cpath%20fill='%23012A87'%20d='M512%20342H0V171.3h512V342z'/%3e%3cpath%20fill='%23FFF'%20d='M256%20342%200%20171.3%20256%20.7l256%20170.7L256%20342z'/%3e%3cpath%20fill='%23F9D90F'%20d='m199.2%20249.5%2021.7-66.8-56.8-41.2h70.5L256%2074.7l21.7%2066.8h70.2l-56.8%2041.2%2021.7%2066.8-56.8-41.3z'/%3e%3c/svg%3e";
export {
  BQSA as default
};
