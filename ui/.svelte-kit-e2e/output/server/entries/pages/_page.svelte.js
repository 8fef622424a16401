import { d as derived } from "../../chunks/index.js";
import "@sveltejs/kit/internal";
import "../../chunks/exports.js";
import "../../chunks/utils.js";
import "@sveltejs/kit/internal/server";
import "../../chunks/root.js";
import "../../chunks/Button.js";
import { C as CenteredFrame } from "../../chunks/CenteredFrame.js";
import { L as LoadingState } from "../../chunks/LoadingState.js";
import { l as localeStore } from "../../chunks/store.svelte.js";
import "../../chunks/session.js";
function _page($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    const t = derived(() => localeStore.t);
    CenteredFrame($$renderer2, {
      children: ($$renderer3) => {
        {
          $$renderer3.push(`<!--[-1--><div class="w-full">`);
          LoadingState($$renderer3, {
            label: t().startup.loading
          });
          $$renderer3.push(`<!----></div>`);
        }
        $$renderer3.push(`<!--]-->`);
      }
    });
  });
}
export {
  _page as default
};
