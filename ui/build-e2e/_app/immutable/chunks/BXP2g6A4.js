const e=""+new URL("../assets/IO.CbVm0a8-.svg",import.meta.url).href;export{e as default};
