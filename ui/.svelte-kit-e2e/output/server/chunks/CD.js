const CD = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23338AF3'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFDA44'%20d='M513%2066.9V0H411.7L0%20274.4V342h100.3z'/%3e%3cpath%20fill='%23D80027'%20d='M513%200v40.1L60.2%20342H0v-40.8L451.8%200z'/%3e%3cpath%20fill='%23FFDA44'%20d='m93.6%2031.2%2016.3%2050.4H163l-42.9%2031.2%2016.4%2050.5-42.9-31.2-43%2031.2L67%20112.8%2024.1%2081.6h53.1z'/%3e%3c/svg%3e";
export {
  CD as default
};
