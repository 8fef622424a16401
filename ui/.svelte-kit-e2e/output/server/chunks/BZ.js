const BZ = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23003e87'%20d='M0%200h513v342H0z'/%3e%3ccircle%20fill='%23FFF'%20cx='260.9'%20cy='170.9'%20r='118.9'/%3e%3ccircle%20fill='none'%20stroke='%236DA544'%20stroke-width='18'%20stroke-miterlimit='10'%20cx='261.9'%20cy='173.1'%20r='94.5'/%3e%3cg%20stroke='%23000'%3e%3cpath%20fill='%23003e87'%20d='m261.9%20151.5-50.6%2023.4v20c0%2011.8%206.1%2022.8%2016.2%2028.9L262%20239l34.5-15.2c10-6.2%2016.2-17.1%2016.2-28.9v-20l-50.8-23.4z'/%3e%3cpath%20fill='%23FFDA44'%20d='M211.3%20128.1h101.3v46.7H211.3z'/%3e%3c/g%3e%3cg%20fill='%23ce1127'%3e%3cpath%20d='M0%200h513v35H0zM0%20306h513v35H0z'/%3e%3c/g%3e%3c/svg%3e";
export {
  BZ as default
};
