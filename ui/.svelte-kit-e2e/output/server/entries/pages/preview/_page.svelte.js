import "clsx";
import { L as LoadingState } from "../../../chunks/LoadingState.js";
import { l as localeStore } from "../../../chunks/store.svelte.js";
function _page($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    LoadingState($$renderer2, { full: true, label: localeStore.t.startup.loading });
  });
}
export {
  _page as default
};
