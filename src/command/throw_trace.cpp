// Keeps the return addresses of the latest throw on each thread, so that a crash report for an
// exception shows where it was thrown rather than where it was caught. The program's own __cxa_throw
// takes the place of the runtime's (the dynamic linker binds every throw, the runtime library's own
// included, to the executable's definition), records the stack and hands over to the real one.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace tavlo::cmd::detail {
namespace {
constexpr int kMaxFrames = 64;
thread_local void* frames[kMaxFrames];
thread_local int depth = 0;
}  // namespace

int last_throw_frames(void** out, int max) {
  const int n = depth < max ? depth : max;
  std::memcpy(out, frames, sizeof(void*) * n);
  return n;
}
}  // namespace tavlo::cmd::detail

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  using Real = void (*)(void*, std::type_info*, void (*)(void*));
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_throw"));
  if (!real) std::abort();
  tavlo::cmd::detail::depth = backtrace(tavlo::cmd::detail::frames, tavlo::cmd::detail::kMaxFrames);
  real(object, type, destroy);
  __builtin_unreachable();
}
