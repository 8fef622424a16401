const IO = "/_app/immutable/assets/IO.CbVm0a8-.svg";
export {
  IO as default
};
