

export const index = 2;
export const imports = ["_app/immutable/nodes/2.Dsm0dKZD.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/CKI_3aX0.js","_app/immutable/chunks/DzpfitAN.js","_app/immutable/chunks/BJVkgOF0.js","_app/immutable/chunks/BlWXmTg2.js","_app/immutable/chunks/Ca9BKaUs.js","_app/immutable/chunks/DC3jZIIl.js","_app/immutable/chunks/4DDPbs5D.js","_app/immutable/chunks/BVk6KJBQ.js","_app/immutable/chunks/Ck6Mp9YX.js","_app/immutable/chunks/DAFcTImb.js","_app/immutable/chunks/D0q3uUQl.js","_app/immutable/chunks/AcP-oV6O.js"];
export const stylesheets = [];
export const fonts = [];
