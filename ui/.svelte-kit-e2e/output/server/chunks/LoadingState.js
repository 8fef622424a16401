import { b as attr_class, c as clsx, e as escape_html } from "./index.js";
import "clsx";
import { c as cn } from "./cn.js";
import { L as Loader_circle } from "./loader-circle.js";
function Spinner($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    let { size = 16, label = "Loading", class: className } = $$props;
    Loader_circle($$renderer2, {
      role: "status",
      "aria-label": label,
      size,
      class: cn("animate-spin", className)
    });
  });
}
function LoadingState($$renderer, $$props) {
  $$renderer.component(($$renderer2) => {
    let { label, full = false, class: className } = $$props;
    $$renderer2.push(`<div aria-live="polite"${attr_class(clsx(cn("flex flex-col items-center justify-center gap-3 text-sm text-muted-foreground", full ? "h-screen" : "min-h-56", className)))}>`);
    Spinner($$renderer2, { size: 32, label: label ?? "…", class: "text-primary" });
    $$renderer2.push(`<!----> `);
    if (label) {
      $$renderer2.push(`<!--[0--><span>${escape_html(label)}</span>`);
    } else {
      $$renderer2.push("<!--[-1-->");
    }
    $$renderer2.push(`<!--]--></div>`);
  });
}
export {
  LoadingState as L
};
