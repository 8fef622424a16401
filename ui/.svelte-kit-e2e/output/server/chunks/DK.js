const DK = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23c60c30'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M190%200h-60v140H0v60h130v142h60V200h323v-60H190z'/%3e%3c/svg%3e";
export {
  DK as default
};
