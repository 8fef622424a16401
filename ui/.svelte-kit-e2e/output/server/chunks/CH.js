const CH = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20768%20512'%3e%3cpath%20fill='red'%20d='M0%200h768v512H0V0z'/%3e%3cpath%20fill='%23FFF'%20d='M336%2096h96v112h112v96H432v112h-96V304H224v-96h112V96z'/%3e%3c/svg%3e";
export {
  CH as default
};
