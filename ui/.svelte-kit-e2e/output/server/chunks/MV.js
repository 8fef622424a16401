const MV = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20720%20480'%3e%3cpath%20fill='%23007E3A'%20stroke='%23D21034'%20stroke-width='120'%20d='M60%2060h600v360H60z'/%3e%3ccircle%20fill='%23FFF'%20cx='390'%20cy='240'%20r='80'/%3e%3ccircle%20fill='%23007E3A'%20cx='420'%20cy='240'%20r='80'/%3e%3c/svg%3e";
export {
  MV as default
};
