const WF = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20150%20100'%3e%3cpath%20fill='%23D80B30'%20d='M0%200h150v100H0z'/%3e%3cpath%20fill='%2300318A'%20d='M0%200h20v44.33H0z'/%3e%3cpath%20fill='%23FFF'%20d='M20%200h20v44.33H20z'/%3e%3cpath%20fill='none'%20stroke='%23FFF'%20stroke-width='3'%20d='M0%2044.33h62.75V0'/%3e%3cpath%20fill='%23FFF'%20d='M108.08%2043.29%2087.96%2023.17h40.25l-20.13%2020.12zm-6.7%206.71L81.25%2029.88v40.25L101.38%2050zm6.7%206.71L87.96%2076.83h40.25l-20.13-20.12zm6.71-6.71%2020.13-20.13v40.25L114.79%2050z'/%3e%3c/svg%3e";
export {
  WF as default
};
