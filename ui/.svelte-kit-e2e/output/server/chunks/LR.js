const LR = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%23bf0a30'%3e%3cpath%20d='M0%200h513v31.1H0zM0%2062.2h513v31.1H0zM0%20124.5h513v31.1H0zM0%20186.8h513v31.1H0zM0%20249.3h513v31.1H0zM0%20310.9h513V342H0z'/%3e%3c/g%3e%3cpath%20fill='%23002868'%20d='M0%200h155.6v155.6H0z'/%3e%3cpath%20fill='%23FFF'%20d='m77.8%2030.2%2010.7%2032.9h34.6l-28%2020.4%2010.7%2032.9-28-20.3-28%2020.3%2010.7-32.9-28-20.4h34.6z'/%3e%3c/svg%3e";
export {
  LR as default
};
