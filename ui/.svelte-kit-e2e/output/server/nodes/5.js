

export const index = 5;
export const imports = ["_app/immutable/nodes/5.Doz48ltu.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/DPVLkvoU.js","_app/immutable/chunks/D8PH4JW7.js","_app/immutable/chunks/4DDPbs5D.js","_app/immutable/chunks/BlWXmTg2.js","_app/immutable/chunks/Ca9BKaUs.js","_app/immutable/chunks/BVk6KJBQ.js"];
export const stylesheets = [];
export const fonts = [];
