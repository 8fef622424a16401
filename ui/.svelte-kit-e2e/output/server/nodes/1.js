

export const index = 1;
export const imports = ["_app/immutable/nodes/1.BNwpAJol.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/zTMxPjRh.js","_app/immutable/chunks/DzpfitAN.js","_app/immutable/chunks/CKI_3aX0.js","_app/immutable/chunks/BJVkgOF0.js","_app/immutable/chunks/BlWXmTg2.js","_app/immutable/chunks/Ca9BKaUs.js","_app/immutable/chunks/DC3jZIIl.js"];
export const stylesheets = [];
export const fonts = [];
