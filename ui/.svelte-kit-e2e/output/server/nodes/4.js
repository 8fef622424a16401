

export const index = 4;
export const imports = ["_app/immutable/nodes/4.BognbCSl.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/DPVLkvoU.js","_app/immutable/chunks/CKI_3aX0.js","_app/immutable/chunks/BJVkgOF0.js","_app/immutable/chunks/BlWXmTg2.js","_app/immutable/chunks/Ca9BKaUs.js","_app/immutable/chunks/DC3jZIIl.js","_app/immutable/chunks/DzpfitAN.js","_app/immutable/chunks/zTMxPjRh.js","_app/immutable/chunks/Ck6Mp9YX.js","_app/immutable/chunks/DAFcTImb.js","_app/immutable/chunks/4DDPbs5D.js","_app/immutable/chunks/BVk6KJBQ.js","_app/immutable/chunks/Bff0sllm.js","_app/immutable/chunks/D_n4MVV2.js","_app/immutable/chunks/AcP-oV6O.js"];
export const stylesheets = ["_app/immutable/assets/4.UBHMeoV-.css"];
export const fonts = [];
