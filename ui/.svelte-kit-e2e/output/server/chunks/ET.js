const ET = "data:image/svg+xml,%3csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%2022.5%2015'%3e%3cpath%20fill='%2320AA46'%20d='M0%200h22.5v5H0V0z'/%3e%3cpath%20fill='%23E92F3B'%20d='M0%2010h22.5v5H0v-5z'/%3e%3cpath%20fill='%23FADF50'%20d='M0%205h22.5v5H0V5z'/%3e%3ccircle%20fill='%23205CCA'%20cx='11.3'%20cy='7.5'%20r='5.2'/%3e%3cg%20stroke='%23FFDB3D'%20fill='none'%3e%3cg%20stroke-width='.5'%3e%3cpath%20d='m11.3%208.8-2.1%201.5.8-2.4-2-1.5h2.5l.8-2.3.8%202.3h2.6l-2.1%201.5.8%202.4-2.1-1.5zM10.3%206.4h1.9M9.9%207.8l1.3%201M12%206.2l.7%201.8M10%207.9l.6-1.8M11%209l1.6-1.1'/%3e%3c/g%3e%3cg%20stroke-width='.25'%3e%3cpath%20d='m8.7%203.9%201.1%201.6M13.8%203.8l-1%201.6M11.3%2010.1V12M8.9%208.3%207.1%209M15.5%209l-1.8-.7'/%3e%3c/g%3e%3c/g%3e%3c/svg%3e";
export {
  ET as default
};
