

export const index = 0;
export const universal = {
  "prerender": true,
  "ssr": false,
  "trailingSlash": "never"
};
export const universal_id = "src/routes/+layout.ts";
export const imports = ["_app/immutable/nodes/0.D_HrKhrX.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/CKI_3aX0.js","_app/immutable/chunks/BlWXmTg2.js","_app/immutable/chunks/DC3jZIIl.js","_app/immutable/chunks/D_n4MVV2.js","_app/immutable/chunks/AcP-oV6O.js","_app/immutable/chunks/DPVLkvoU.js","_app/immutable/chunks/Bff0sllm.js","_app/immutable/chunks/BVk6KJBQ.js","_app/immutable/chunks/CB6q0DHf.js","_app/immutable/chunks/Ck6Mp9YX.js","_app/immutable/chunks/D0q3uUQl.js"];
export const stylesheets = ["_app/immutable/assets/0.DugMTxAX.css"];
export const fonts = ["_app/immutable/assets/geist-cyrillic-ext-wght-normal.DjL33-gN.woff2","_app/immutable/assets/geist-cyrillic-wght-normal.BEAKL7Jp.woff2","_app/immutable/assets/geist-vietnamese-wght-normal.6IgcOCM7.woff2","_app/immutable/assets/geist-latin-ext-wght-normal.DC-KSUi6.woff2","_app/immutable/assets/geist-latin-wght-normal.BgDaEnEv.woff2"];
