const LC = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%2355B2FF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23F3F3F3'%20d='M148.5%20298.1h216l-108-254.2z'/%3e%3cpath%20fill='%23333'%20d='m186%20272.7%2070.5-160.3L327%20272.7z'/%3e%3cpath%20fill='%23FFDA44'%20d='M148.5%20298.1h216l-108-101.7z'/%3e%3c/svg%3e";
export {
  LC as default
};
