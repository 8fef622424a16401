import * as universal from "../../../../src/routes/preview/+page.ts";
export { universal };
export { default as component } from "../../../../src/routes/preview/+page.svelte";