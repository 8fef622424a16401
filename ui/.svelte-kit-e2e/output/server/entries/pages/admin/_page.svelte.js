import { e as escape_html } from "../../../chunks/index.js";
import "clsx";
import { L as LoadingState } from "../../../chunks/LoadingState.js";
import { l as localeStore } from "../../../chunks/store.svelte.js";
import "../../../chunks/session.js";
function _page($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    $$renderer2.push(`<div class="relative">`);
    LoadingState($$renderer2, { full: true, label: localeStore.t.startup.loading });
    $$renderer2.push(`<!----> <div class="absolute inset-x-0 bottom-16 flex justify-center"><button type="button" class="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted" data-admin-sign-out="">${escape_html(localeStore.t.common.signOut)}</button></div></div>`);
  });
}
export {
  _page as default
};
