const MF = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20108%2072'%3e%3cpath%20d='M0%200h108v72H0z'%20fill='%23003787'/%3e%3cpath%20d='M0%200h108L60%2048v24H48V48z'%20fill='%23fff'/%3e%3ccircle%20cx='54'%20cy='30'%20r='8'%20fill='%23f9d90f'/%3e%3cpath%20d='M44%2030h20L54%2048z'%20fill='%23fff'/%3e%3cpath%20d='M54%2048%2038%2033h32z'%20fill='%23cf142b'/%3e%3c/svg%3e";
export {
  MF as default
};
