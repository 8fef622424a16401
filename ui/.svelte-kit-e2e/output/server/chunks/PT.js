const PT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='red'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23060'%20d='M197%200v342H0V0z'/%3e%3ccircle%20fill='%23FF0'%20cx='197.1'%20cy='171'%20r='64'/%3e%3cpath%20fill='red'%20d='M161.1%20139v40c0%2019.9%2016.1%2036%2036%2036s36-16.1%2036-36v-40h-72z'/%3e%3cpath%20fill='%23FFF'%20d='M197.1%20191c-6.6%200-12-5.4-12-12v-16h24v16c0%206.6-5.3%2012-12%2012z'/%3e%3c/svg%3e";
export {
  PT as default
};
