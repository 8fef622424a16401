const MT = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20513%20342'%3e%3cpath%20fill='%23FFF'%20d='M0%200h513v342H0z'/%3e%3cpath%20fill='%23cf142b'%20d='M256%200h256.5v342H256z'/%3e%3cpath%20stroke='%23cf142b'%20stroke-width='10'%20d='M101.2%2068.2V33H66v35.2H30.8v35.2H66v35.2h35.2v-35.2h35.2V68.2z'/%3e%3cpath%20fill='%23fff'%20stroke='%23acacac'%20stroke-width='5'%20d='M101.2%2068.2V33H66v35.2H30.8v35.2H66v35.2h35.2v-35.2h35.2V68.2z'/%3e%3ccircle%20cx='85'%20cy='85'%20r='26'%20fill='none'%20stroke='%23acacac'%20stroke-width='5'/%3e%3ccircle%20cx='85'%20cy='85'%20r='18'%20fill='%23dedede'%20stroke='%23acacac'%20stroke-width='5'/%3e%3c/svg%3e";
export {
  MT as default
};
