const IT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23F4F5F0'%20d='M342%200H0v341.3h512V0z'/%3e%3cpath%20fill='%23008C45'%20d='M0%200h171v342H0z'/%3e%3cpath%20fill='%23CD212A'%20d='M342%200h171v342H342z'/%3e%3c/svg%3e";
export {
  IT as default
};
