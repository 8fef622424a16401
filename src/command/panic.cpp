#include "command/panic.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<backtrace.h>) && defined(TAVLO_HAVE_LIBBACKTRACE)
#include <backtrace.h>
#define TAVLO_LIBBACKTRACE 1
#endif

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <memory>

namespace tavlo::cmd {
namespace {
thread_local std::string own_name;

std::string process_name() {
  std::ifstream f("/proc/self/comm");
  std::string s;
  std::getline(f, s);
  return s;
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  if (status == 0 && out) return out.get();
  return name;
}
}  // namespace

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message),
      location_(fmt::format("{}:{}", where.file_name(), where.line())),
      backtrace_(capture_backtrace(1)) {}

void set_thread_name(const std::string& name) {
  own_name = name;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string thread_name() {
  if (!own_name.empty()) return own_name;
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return "main";
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "?";
  // A thread that was never named carries the process's name.
  static const std::string inherited = process_name();
  if (buf[0] == 0 || inherited == buf) return "?";
  return buf;
}

#ifdef TAVLO_LIBBACKTRACE
namespace {
// Reads the program's own debug information: function, file and line for every frame.
backtrace_state* bt_state() {
  static backtrace_state* state = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
  return state;
}
}  // namespace
#endif

namespace detail {
int last_throw_frames(void** out, int max);
}

namespace {
// Whether a file named by the debug information is one of the program's own sources. Paths are
// spelt as the compiler was given them: absolute in a plain build, relative to the build folder
// when a compiler cache rewrites them (ccache's base_dir), so "../src/x.cpp" may well be ours while
// the toolchain's own libraries ("../../../src/libgcc/...") and system headers are not. The project's
// root as this build spells it is this very file's path without its place in the tree.
bool own_source(std::string_view file) {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view place = "src/command/panic.cpp";
  if (!self.ends_with(place))
    return !file.starts_with("/usr/") && !file.starts_with("../") && !file.starts_with("./");
  constexpr std::string_view root = self.substr(0, self.size() - place.size());
  if (!file.starts_with(root)) return false;
  const std::string_view rest = file.substr(root.size());
  return !rest.starts_with("../") && !rest.starts_with("./") && !rest.starts_with("/");
}

// One line per frame: the function, then its file and line where the debug information has them.
// `own` receives the first frame in the program's own sources (not a system header or library).
std::string format_frames(void* const* pcs, int n, std::string* own) {
  std::string out;
  int index = 0;
  for (int i = 0; i < n; ++i) {
    // Return addresses point after the call; one byte back is inside it.
    const auto pc = reinterpret_cast<std::uintptr_t>(pcs[i]) - 1;
    bool done = false;
#ifdef TAVLO_LIBBACKTRACE
    if (backtrace_state* state = bt_state()) {
      struct Ctx {
        std::string* out;
        int* index;
        std::string* own;
        bool found = false;
      } ctx{&out, &index, own};
      backtrace_pcinfo(
          state, pc,
          [](void* data, uintptr_t, const char* file, int line, const char* function) -> int {
            auto* c = static_cast<Ctx*>(data);
            if (!file && !function) return 0;
            const std::string name = function ? demangle(function) : std::string("<unknown>");
            if (file) {
              *c->out += fmt::format("{:>4}: {}\n             at {}:{}\n", (*c->index)++, name, file, line);
              if (c->own && c->own->empty() && own_source(file))
                *c->own = fmt::format("{}:{}", file, line);
            } else {
              *c->out += fmt::format("{:>4}: {}\n", (*c->index)++, name);
            }
            c->found = true;
            return 0;
          },
          [](void*, const char*, int) {}, &ctx);
      done = ctx.found;
    }
#endif
    if (!done) {
      Dl_info info{};
      std::string where = "<unknown>";
      if (dladdr(pcs[i], &info) && info.dli_sname) {
        const auto off = reinterpret_cast<std::uintptr_t>(pcs[i]) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        where = fmt::format("{}+0x{:x}", demangle(info.dli_sname), off);
      }
      out += fmt::format("{:>4}: {} ({}) [{}]\n", index++, where, info.dli_fname ? info.dli_fname : "?", pcs[i]);
    }
  }
  return out;
}
}  // namespace

std::string capture_backtrace(int skip) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  const int first = std::min(n, 1 + skip);
  return format_frames(frames + first, n - first, nullptr);
}

namespace {
// The stack of the throw that is being handled, and its place in the program's own code.
void throw_site(PanicInfo& info) {
  void* frames[64];
  const int n = detail::last_throw_frames(frames, 64);
  if (n <= 1) return;
  std::string own;
  info.backtrace = format_frames(frames + 1, n - 1, &own);  // frame 0 is the throw hook itself
  if (!own.empty()) info.location = own;
}
}  // namespace

PanicInfo describe_exception(std::exception_ptr e) {
  PanicInfo info;
  info.thread = thread_name();
  info.location = "<unknown>";
  info.message = "panic";
  try {
    std::rethrow_exception(e);
  } catch (const Panic& p) {
    info.message = p.what();
    info.location = p.location();
    info.backtrace = p.backtrace();
  } catch (const std::exception& x) {
    info.message = x.what();
    throw_site(info);
  } catch (const std::string& s) {
    info.message = s;
    throw_site(info);
  } catch (const char* s) {
    info.message = s ? s : "panic";
    throw_site(info);
  } catch (...) {
    throw_site(info);
  }
  if (info.backtrace.empty()) info.backtrace = capture_backtrace(1);
  return info;
}

}  // namespace tavlo::cmd
