let prerendering = false;
function set_building() {
}
function set_prerendering() {
  prerendering = true;
}
let base = "";
let assets = base;
const app_dir = "_app";
const relative = true;
const initial = { base, assets };
function override(paths) {
  base = paths.base;
  assets = paths.assets;
}
function reset() {
  base = initial.base;
  assets = initial.assets;
}
function set_assets(path) {
  assets = initial.assets = path;
}
export {
  set_building as a,
  set_prerendering as b,
  base as c,
  app_dir as d,
  assets as e,
  reset as f,
  override as o,
  prerendering as p,
  relative as r,
  set_assets as s
};
