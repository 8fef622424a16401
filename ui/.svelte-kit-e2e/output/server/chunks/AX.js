const AX = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%230052B4'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFDA44'%20d='M513%20210.9H202.2V342h-79.8V210.9H0V131.1h122.4V0h79.8v131.1H513v61.2z'/%3e%3cpath%20fill='%23D80027'%20d='M513%20149.7v42.6H183.7V342H141V192.3H0v-42.6h141V0h42.7v149.7z'/%3e%3c/svg%3e";
export {
  AX as default
};
