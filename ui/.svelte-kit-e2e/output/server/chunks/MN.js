const MN = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%230066b2'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%23da2031'%3e%3cpath%20d='M342%200h171v342H342zM0%200h171v342H0z'/%3e%3c/g%3e%3cg%20fill='%23ffd300'%3e%3cpath%20d='M108.3%20166.3h14.8v74.2h-14.8zM48.9%20166.3h14.8v74.2H48.9z'/%3e%3ccircle%20cx='86'%20cy='203.4'%20r='14.8'/%3e%3cpath%20d='M71.2%20225.7h29.7v14.8H71.2zM71.2%20166.3h29.7v14.8H71.2z'/%3e%3ccircle%20cx='86'%20cy='144'%20r='14.8'/%3e%3cpath%20d='M76.3%20123.9h19.5L86%20108.3z'/%3e%3c/g%3e%3c/svg%3e";
export {
  MN as default
};
