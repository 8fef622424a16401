import { h as getContext, e as escape_html, d as derived } from "../../chunks/index.js";
import { B as Button } from "../../chunks/Button.js";
import "clsx";
import "@sveltejs/kit/internal";
import "../../chunks/exports.js";
import "../../chunks/utils.js";
import "@sveltejs/kit/internal/server";
import "../../chunks/root.js";
import { C as CenteredFrame } from "../../chunks/CenteredFrame.js";
import { l as localeStore } from "../../chunks/store.svelte.js";
function goto(url, opts = {}) {
  {
    throw new Error("Cannot call goto(...) on the server");
  }
}
function context() {
  return getContext("__request__");
}
const page$1 = {
  get error() {
    return context().page.error;
  },
  get status() {
    return context().page.status;
  }
};
const page = page$1;
function _error($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    const t = derived(() => localeStore.t.errorPage);
    const notFound = derived(() => page.status === 404);
    CenteredFrame($$renderer2, {
      children: ($$renderer3) => {
        $$renderer3.push(`<img src="/tavlo-logo.svg" alt="Tavlo" style="height: 30px"/> <h1 class="text-xl font-semibold">${escape_html(notFound() ? t().notFoundTitle : t().title)}</h1> <p class="text-sm text-muted-foreground">${escape_html(notFound() ? t().notFoundLead : t().lead)}</p> <div class="flex gap-2">`);
        Button($$renderer3, {
          onclick: () => location.reload(),
          children: ($$renderer4) => {
            $$renderer4.push(`<!---->${escape_html(t().retry)}`);
          },
          $$slots: { default: true }
        });
        $$renderer3.push(`<!----> `);
        Button($$renderer3, {
          variant: "outline",
          onclick: () => goto(),
          children: ($$renderer4) => {
            $$renderer4.push(`<!---->${escape_html(t().home)}`);
          },
          $$slots: { default: true }
        });
        $$renderer3.push(`<!----></div> `);
        if (!notFound() && page.error?.message) {
          $$renderer3.push(`<!--[0--><button class="text-xs text-muted-foreground underline">${escape_html(t().detail)}</button> `);
          {
            $$renderer3.push("<!--[-1-->");
          }
          $$renderer3.push(`<!--]-->`);
        } else {
          $$renderer3.push("<!--[-1-->");
        }
        $$renderer3.push(`<!--]-->`);
      }
    });
  });
}
export {
  _error as default
};
