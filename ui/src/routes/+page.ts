// The start screen's frame is rendered at build time, so the window paints it before the code has run;
// its texts follow once the page knows the interface's language.
export const ssr = true;
