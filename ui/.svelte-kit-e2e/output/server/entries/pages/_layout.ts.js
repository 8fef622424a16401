const prerender = true;
const ssr = false;
const trailingSlash = "never";
export {
  prerender,
  ssr,
  trailingSlash
};
