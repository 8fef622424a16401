const XC = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20900%20600'%3e%3cpath%20d='M0%200h900v600H0z'%20fill='%23fff'/%3e%3ccircle%20fill='%23e30a17'%20cx='300'%20cy='300'%20r='150'/%3e%3ccircle%20cx='337.5'%20cy='300'%20r='120'%20fill='%23fff'/%3e%3cpath%20fill='%23e30a17'%20d='M0%2060h900v60H0zm0%20420h900v60H0zm417.5-180%20135.676-44.084-83.852%20115.413V228.671l83.852%20115.413z'/%3e%3c/svg%3e";
export {
  XC as default
};
