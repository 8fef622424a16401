import adapter from '@sveltejs/adapter-static';

// Every page is pre-rendered and rendered only in the web view; "200.html" is the router's own
// fallback for addresses without a page of their own (such as /preview).
// TAVLO_GALLERY=1 builds the design gallery instead: its own routes, its own folder, never embedded.
const gallery = process.env.TAVLO_GALLERY === '1';
const out = process.env.TAVLO_UI_OUT || (gallery ? 'build-gallery' : 'build');

/** @type {import('@sveltejs/kit').Config} */
export default {
  kit: {
    adapter: adapter({ pages: out, assets: out, fallback: '200.html', strict: true }),
    files: { assets: '../static', ...(gallery ? { routes: 'src/gallery' } : {}) },
    output: { bundleStrategy: 'split' },
    // The style sheet goes inside each page: the first frame waits for no file of its own.
    inlineStyleThreshold: 1 << 20,
    prerender: { handleHttpError: 'fail', entries: gallery ? ['/preview'] : ['/', '/login', '/app', '/admin', '/call'] },
    // the build's version defaults to the build time in milliseconds; a release may pin it
    ...(process.env.TAVLO_UI_VERSION ? { version: { name: process.env.TAVLO_UI_VERSION } } : {}),
  },
};
