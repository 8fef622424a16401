const BS = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23ffc72c'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%2300778b'%3e%3cpath%20d='M0%200h513v114H0zM0%20228h513v114H0z'/%3e%3c/g%3e%3cpath%20d='M256%20171%200%20342V0z'/%3e%3c/svg%3e";
export {
  BS as default
};
