const KP = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%2391DC5A'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%230052B4'%3e%3cpath%20d='M0%200h513v57.188H0zM0%20284.1h513v57.177H0z'/%3e%3c/g%3e%3cpath%20fill='%23D80027'%20d='M0%2079.9h513v181.582H0z'/%3e%3ccircle%20fill='%23FFF'%20cx='190.33'%20cy='171'%20r='65.668'/%3e%3cpath%20fill='%23D80027'%20d='m190.3%20105%2014.8%2045.3h47.7l-38.6%2028.1%2014.8%2045.5-38.7-28.2-38.6%2028.1%2014.8-45.4-38.6-28.1h47.7z'/%3e%3c/svg%3e";
export {
  KP as default
};
