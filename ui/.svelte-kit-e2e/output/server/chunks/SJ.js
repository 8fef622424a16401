const SJ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23ba0c2f'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M513%20211H202.6v131h-79.9V211H0v-80h122.7V0h79.9v131H513v61.4z'/%3e%3cpath%20fill='%2300205b'%20d='M513%20149.6v42.8H184V342h-42.7V192.4H0v-42.8h141.3V0H184v149.6z'/%3e%3c/svg%3e";
export {
  SJ as default
};
