const TO = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%2085.333%20512%20341.333'%3e%3cpath%20fill='%23D80027'%20d='M0%2085.331h512v341.337H0z'/%3e%3cpath%20fill='%23FFF'%20d='M0%2085.331h256v170.663H0z'/%3e%3cpath%20fill='%23D80027'%20d='M141.357%20157.303V130.59h-26.714v26.713H87.93v26.713h26.713v26.713h26.714v-26.713h26.713v-26.713z'/%3e%3c/svg%3e";
export {
  TO as default
};
