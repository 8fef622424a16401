import { e as escape_html, a as attr, d as derived } from "../../../chunks/index.js";
import "@sveltejs/kit/internal";
import "../../../chunks/exports.js";
import "../../../chunks/utils.js";
import "@sveltejs/kit/internal/server";
import "../../../chunks/root.js";
import { B as Button } from "../../../chunks/Button.js";
import { C as CenteredFrame } from "../../../chunks/CenteredFrame.js";
import { L as LoadingState } from "../../../chunks/LoadingState.js";
import { l as localeStore } from "../../../chunks/store.svelte.js";
import { s as signInController } from "../../../chunks/session.js";
function _page($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    const t = derived(() => localeStore.t);
    CenteredFrame($$renderer2, {
      children: ($$renderer3) => {
        $$renderer3.push(`<img src="/tavlo-logo.svg" alt="Tavlo" style="height: 30px"/> `);
        if (signInController.status === "exchanging") {
          $$renderer3.push(`<!--[0--><div class="w-full">`);
          LoadingState($$renderer3, { label: t().startup.connecting });
          $$renderer3.push(`<!----></div>`);
        } else if (signInController.status === "awaiting") {
          $$renderer3.push(`<!--[1--><h1 class="text-xl font-semibold">${escape_html(t().login.awaitingTitle)}</h1> <p class="text-sm text-muted-foreground">${escape_html(t().login.awaitingLead)}</p> `);
          Button($$renderer3, {
            variant: "outline",
            onclick: () => signInController.cancel(),
            children: ($$renderer4) => {
              $$renderer4.push(`<!---->${escape_html(t().common.cancel)}`);
            },
            $$slots: { default: true }
          });
          $$renderer3.push(`<!---->`);
        } else {
          $$renderer3.push(`<!--[-1--><h1 class="text-xl font-semibold">${escape_html(t().login.title)}</h1> <p class="text-sm text-muted-foreground">${escape_html(t().login.lead)}</p> `);
          Button($$renderer3, {
            size: "lg",
            "data-testid": "sign-in",
            onclick: () => signInController.startLogin(),
            children: ($$renderer4) => {
              $$renderer4.push(`<!---->${escape_html(t().login.signIn)}`);
            },
            $$slots: { default: true }
          });
          $$renderer3.push(`<!---->`);
        }
        $$renderer3.push(`<!--]--> `);
        if (signInController.error) {
          $$renderer3.push(`<!--[0--><div role="alert"${attr("data-code", signInController.error.code)} class="flex w-full items-center justify-between gap-3 rounded-md border border-destructive/30 bg-destructive/5 p-3 text-sm text-destructive"><span>${escape_html(t().authErrors[signInController.error.code])}</span> `);
          Button($$renderer3, {
            variant: "ghost",
            size: "sm",
            onclick: () => signInController.reset(),
            children: ($$renderer4) => {
              $$renderer4.push(`<!---->${escape_html(t().common.startOver)}`);
            },
            $$slots: { default: true }
          });
          $$renderer3.push(`<!----></div>`);
        } else {
          $$renderer3.push("<!--[-1-->");
        }
        $$renderer3.push(`<!--]-->`);
      }
    });
  });
}
export {
  _page as default
};
