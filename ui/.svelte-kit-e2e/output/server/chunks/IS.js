const IS = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%230052B4'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M513%20210.6H202.2v130.7H122.4V210.6H0V130.8h122.4V0H202.2v130.8H513v18.5l-1%2042.7z'/%3e%3cpath%20fill='%23D80027'%20d='M513%20149.3V192H183.7v149.3H141V192H0v-42.7h141V0h42.7v149.3z'/%3e%3c/svg%3e";
export {
  IS as default
};
