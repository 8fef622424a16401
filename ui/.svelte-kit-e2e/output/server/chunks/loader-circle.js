import { s as spread_props } from "./index.js";
import { I as Icon } from "./store.svelte.js";
const __iconData = {
  "name": "loader-circle",
  "size": 24,
  "node": [["path", { "d": "M21 12a9 9 0 1 1-6.219-8.56" }]],
  "aliases": ["loader-2"]
};
__iconData.node;
function Loader_circle($$renderer, $$props) {
  let { $$slots, $$events, ...props } = $$props;
  Icon($$renderer, spread_props([props, { icon: __iconData }]));
}
export {
  Loader_circle as L
};
