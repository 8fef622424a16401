const prerender = false;
export {
  prerender
};
