const FO = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%230F61A5'%20d='M513%20214.5H206.2V342H118.4V214.5H0v-87.7h118.4V0H206.2v126.8H513V192z'/%3e%3cpath%20fill='%23E50E3D'%20d='M513%20149.3V192H183.7v150H141V192H0v-42.7h141V0h42.7v149.3z'/%3e%3c/svg%3e";
export {
  FO as default
};
