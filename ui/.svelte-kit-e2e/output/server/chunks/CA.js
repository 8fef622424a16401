const CA = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cg%20fill='red'%3e%3cpath%20d='M0%200h142v342H0zM371%200h142v342H371zM306.5%20206l50.4-25.2-25.2-12.6V143l-50.4%2025.2%2025.2-50.4h-25.2L256.1%2080l-25.2%2037.8h-25.2l25.2%2050.4-50.4-25.2v25.2l-25.2%2012.6%2050.4%2025.2-12.6%2025.2h50.4V269h25.2v-37.8h50.4z'/%3e%3c/g%3e%3c/svg%3e";
export {
  CA as default
};
