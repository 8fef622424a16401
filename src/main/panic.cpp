/*
 * Gathers what a crash report says about a failure: message, place, thread and backtrace. A Panic
 * records its place and backtrace while it is being constructed, when the throwing stack is still
 * there, and describe_exception reads them back later. For other exceptions describe_exception
 * takes the backtrace at the point where it is called. Backtraces come from libbacktrace if it is
 * built in, and from the C library with dladdr if it is not or if it yields no frames.
 */
#include "main/panic.hpp"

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
  // __cxa_demangle allocates its result with malloc, so std::free has to be the deleter. If
  // demangling fails, the name is returned unchanged.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  if (status == 0 && out) return out.get();
  return name;
}
}  // namespace

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message),
      location_(fmt::format("{}:{}", where.file_name(), where.line())),
      backtrace_(capture_backtrace(1)) {}

// Linux keeps 15 bytes of a thread name and pthread_setname_np refuses a longer one, so the system
// gets a shortened copy while own_name holds the full text for thread_name.
void set_thread_name(const std::string& name) {
  own_name = name;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string thread_name() {
  if (!own_name.empty()) return own_name;
  // On Linux the first thread's id equals the process id.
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
  // Created once and kept, since libbacktrace has no call to free a state; the 1 lets several
  // threads use it at once.
  static backtrace_state* state = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
  return state;
}
struct Frames {
  std::string out;
  int index = 0;
};
}  // namespace
#endif

std::string capture_backtrace(int skip) {
#ifdef TAVLO_LIBBACKTRACE
  if (backtrace_state* state = bt_state()) {
    Frames frames;
    backtrace_full(
        state, skip + 1,
        [](void* data, uintptr_t pc, const char* file, int line, const char* function) -> int {
          auto* f = static_cast<Frames*>(data);
          std::string name = function ? demangle(function) : std::string("<unknown>");
          if (file) f->out += fmt::format("{:>4}: {}\n             at {}:{}\n", f->index++, name, file, line);
          else f->out += fmt::format("{:>4}: {} [0x{:x}]\n", f->index++, name, pc);
          // Zero tells libbacktrace to go on to the next frame.
          return 0;
        },
        [](void*, const char*, int) {}, &frames);
    if (!frames.out.empty()) return frames.out;
  }
#endif
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  std::string out;
  int index = 0;
  // frames[0] is this function, and skip leaves out that many callers more. With skip 1 the list
  // starts at frames[2], which drops the Panic constructor or describe_exception as well; the
  // printed numbers still start at 0.
  for (int i = 1 + skip; i < n; ++i) {
    Dl_info info{};
    std::string where;
    if (dladdr(frames[i], &info) && info.dli_sname) {
      // The distance from the symbol's start: an address 26 bytes into f is shown as "f+0x1a".
      const auto off = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
      where = fmt::format("{}+0x{:x}", demangle(info.dli_sname), off);
    } else {
      where = "<unknown>";
    }
    const char* module = info.dli_fname ? info.dli_fname : "?";
    out += fmt::format("{:>4}: {} ({}) [{}]\n", index++, where, module, frames[i]);
  }
  return out;
}

PanicInfo describe_exception(std::exception_ptr e) {
  PanicInfo info;
  info.thread = thread_name();
  info.location = "<unknown>";
  info.message = "panic";
  // Rethrowing lets the catch clauses sort the exception by type. Panic must come before
  // std::exception, from which it derives, or its place and backtrace would be lost. A type none
  // of them names keeps the message "panic".
  try {
    std::rethrow_exception(e);
  } catch (const Panic& p) {
    info.message = p.what();
    info.location = p.location();
    info.backtrace = p.backtrace();
  } catch (const std::exception& x) {
    info.message = x.what();
  } catch (const std::string& s) {
    info.message = s;
  } catch (const char* s) {
    info.message = s ? s : "panic";
  } catch (...) {
  }
  // Without a recorded backtrace, the stack of this function's caller is used, which need not show
  // where the throw happened.
  if (info.backtrace.empty()) info.backtrace = capture_backtrace(1);
  return info;
}

}  // namespace tavlo::cmd
