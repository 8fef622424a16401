const CF = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23d21034'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='%233a9927'%3e%3cpath%20d='M0%20171h211.5v85.3H0zM300.5%20171H512v85.3H300.5z'/%3e%3c/g%3e%3cpath%20fill='%23003082'%20d='M0%200v85.3h211.5V0h89v85.3H513V0z'/%3e%3cg%20fill='%23FFF'%3e%3cpath%20d='M300.5%2085.3H512v85.3H300.5zM0%2085.3h211.5v85.3H0z'/%3e%3c/g%3e%3cg%20fill='%23ffce00'%3e%3cpath%20d='M300.5%20342h-89v-86H0v86h513v-86H300.5zM105.7%208.6l8.6%2026.2h27.5L119.5%2051l8.6%2026.2L105.7%2061%2083.4%2077.2%2091.9%2051%2069.6%2034.8h27.6z'/%3e%3c/g%3e%3c/svg%3e";
export {
  CF as default
};
