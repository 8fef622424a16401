

export const index = 3;
export const imports = ["_app/immutable/nodes/3.SoZT7m8S.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/DPVLkvoU.js","_app/immutable/chunks/D8PH4JW7.js","_app/immutable/chunks/4DDPbs5D.js","_app/immutable/chunks/BlWXmTg2.js","_app/immutable/chunks/Ca9BKaUs.js","_app/immutable/chunks/BVk6KJBQ.js","_app/immutable/chunks/Ck6Mp9YX.js"];
export const stylesheets = [];
export const fonts = [];
