const MP = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%20750%20500'%3e%3cpath%20fill='%230071BC'%20d='M0%200h750v500H0V0z'/%3e%3cg%20fill='%23FFF'%20stroke='%23000'%20stroke-width='1.9'%3e%3ccircle%20cx='375'%20cy='245'%20r='225'%20fill='%23fff'/%3e%3ccircle%20cx='375'%20cy='245'%20r='165'%20fill='%230071BC'/%3e%3c/g%3e%3cg%20stroke='%23000'%3e%3cpath%20fill='%238C8A8C'%20stroke-width='1.9'%20d='M444.7%20450c.7%2011-7.8%2020-18.8%2020H323.6c-11%200-19.5-9-19-20l16.7-325c.6-11%2010-20%2021-20h61.4c11%200%2020.5%209%2021.2%2020l19.8%20325z'/%3e%3cpath%20fill='%23FFF'%20stroke-width='2'%20stroke-linejoin='round'%20d='m373%20114%2030%2093h97l-78%2056%2029%2092-78-56-78%2057%2030-93-79-57h97l30-92z'/%3e%3c/g%3e%3c/svg%3e";
export {
  MP as default
};
