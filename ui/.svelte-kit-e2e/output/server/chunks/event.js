import { e, a, l, o } from "./session.js";
export {
  e as emit,
  a as emitTo,
  l as listen,
  o as once
};
