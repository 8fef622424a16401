const GY = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20900%20600'%3e%3cpath%20fill='%23009E49'%20d='M0%200h900v600H0V0z'/%3e%3cpath%20fill='%23FFF'%20d='m0%200%20947%20300L0%20600V0z'/%3e%3cpath%20fill='%23FFD00D'%20d='M0%2026.1%20870%20300%200%20573.9V26.1z'/%3e%3cpath%20fill='%232D2D2D'%20d='m0%200%20450%20300L0%20600V0z'/%3e%3cpath%20fill='%23D3132F'%20d='m0%2035%20397.5%20265L0%20565V35z'/%3e%3c/svg%3e";
export {
  GY as default
};
