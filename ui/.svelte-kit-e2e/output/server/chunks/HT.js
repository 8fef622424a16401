const HT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%2300209f'%20d='M0%200h513v171H0z'/%3e%3cpath%20fill='%23d21034'%20d='M0%20171h513v171H0z'/%3e%3cpath%20fill='%23FFF'%20d='m381.4%20251.5-110.7-13.8-110.8%2013.8V85.4h221.5z'/%3e%3ccircle%20fill='%2300209f'%20cx='270.7'%20cy='182.3'%20r='55.4'/%3e%3ccircle%20fill='%23d21034'%20cx='270.7'%20cy='182.3'%20r='27.7'/%3e%3cpath%20fill='%23016a16'%20d='M229.1%20100h83.1l-41.5%2054.6z'/%3e%3cpath%20fill='%23f1b517'%20d='M265.5%20140.8h10v83h-10z'/%3e%3cpath%20fill='%23016a16'%20d='M314.9%20215.5h-88.5l-66.5%2036h221.5z'/%3e%3c/svg%3e";
export {
  HT as default
};
