#include "main/crash_report.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "command/dispatch.hpp"
#include "base/fd.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"

namespace tavlo::core {
namespace {

// Set once, then only read; the C copy is what the signal handler uses.
std::atomic<const std::filesystem::path*> g_path{nullptr};
char g_path_c[4096];
char g_process_name[17];
std::atomic<bool> g_report_written{false};  // the terminate handler wrote one; the SIGABRT after it must not replace it
std::terminate_handler g_previous_terminate = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous_actions[std::size(kSignals)];

void write_all(int fd, const char* data, std::size_t n) { (void)base::write_all(fd, data, n); }
void write_str(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

// Only async-signal-safe calls from here on: open, write, close, prctl, backtrace_symbols_fd (its
// library was loaded at installation), sigaction, raise.
void on_fatal_signal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (g_path_c[0] && !g_report_written.exchange(true)) {
    const int fd = ::open(g_path_c, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char name[17] = {};
      const char* thread = "?";
      if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
        thread = "main";
      } else if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0] && std::strcmp(name, g_process_name) != 0) {
        thread = name;
      }
      write_str(fd, "fatal signal ");
      write_str(fd, signal_name(sig));
      write_str(fd, "\nat <unknown> (thread ");
      write_str(fd, thread);
      write_str(fd, ")\n");
      void* frames[128];
      const int n = backtrace(frames, 128);
      backtrace_symbols_fd(frames, n, fd);
      ::close(fd);
    }
  }
  // Chain: put the earlier action back and deliver the signal to it.
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == sig) sigaction(sig, &g_previous_actions[i], nullptr);
  errno = saved_errno;
  raise(sig);
}

void on_terminate() {
  cmd::PanicInfo info;
  if (auto e = std::current_exception()) {
    info = cmd::describe_exception(e);
  } else {
    info.message = "terminate called without an active exception";
    info.location = "<unknown>";
    info.thread = cmd::thread_name();
    info.backtrace = cmd::capture_backtrace(1);
  }
  if (!g_report_written.exchange(true)) write_crash_report(info);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void on_task_panic(const cmd::PanicInfo& info) {
  write_crash_report(info);
  // What the process did before the hook was installed: the message on standard error.
  std::fprintf(stderr, "thread '%s' panicked at %s:\n%s\n", info.thread.c_str(), info.location.c_str(),
               info.message.c_str());
}

void install_hooks() {
  {
    std::ifstream f("/proc/self/comm");
    std::string s;
    std::getline(f, s);
    std::snprintf(g_process_name, sizeof g_process_name, "%s", s.c_str());
  }
  // Loads the unwinder now, so that the signal handler never has to.
  void* warm[4];
  backtrace(warm, 4);

  cmd::set_panic_hook(&on_task_panic);
  g_previous_terminate = std::set_terminate(&on_terminate);

  // An alternate stack for this thread, so that a stack overflow on it can still be reported.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);

  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction sa{};
    sa.sa_sigaction = &on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &g_previous_actions[i]);
  }
}

// Strict UTF-8: the lossy reading changes nothing.
bool valid_utf8(const std::string& s) { return cmd::utf8_lossy(s) == s; }

std::string first_chars(const std::string& s, std::size_t limit) {
  std::size_t count = 0, i = 0;
  while (i < s.size() && count < limit) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return s.substr(0, i);
}
}  // namespace

void install_crash_reporter(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return;
  install_crash_reporter_in(*dir);
}

void install_crash_reporter_in(const std::filesystem::path& dir) {
  // The data folder holds the user's account and the browser profile: for the user alone.
  (void)platform::make_private_folder(dir);
  static std::once_flag once;
  bool first = false;
  std::call_once(once, [&] {
    auto* p = new std::filesystem::path(dir / kCrashReportFile);  // lives for the whole process
    std::snprintf(g_path_c, sizeof g_path_c, "%s", p->c_str());
    g_path.store(p);
    first = true;
  });
  if (first) install_hooks();
}

std::optional<std::filesystem::path> crash_report_path() {
  if (const auto* p = g_path.load()) return *p;
  return std::nullopt;
}

std::string crash_report_text(const cmd::PanicInfo& info) {
  return fmt::format("{}\nat {} (thread {})\n{}", info.message, info.location, info.thread, info.backtrace);
}

void write_crash_report(const cmd::PanicInfo& info) {
  const auto* p = g_path.load();
  if (!p) return;
  try {
    const std::string text = crash_report_text(info);
    // The report may quote what the user was doing: for the user alone, as on the signal path. A file
    // an older run left wider is replaced by a narrow one; a full disk leaves the older report whole.
    struct stat st {};
    if (::lstat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::chmod(p->c_str(), 0600);
    (void)platform::replace_file(*p, text);
  } catch (...) {
    // The hook never fails outward.
  }
}

std::optional<std::string> take_crash_report_text() {
  const auto* p = g_path.load();
  if (!p) return std::nullopt;
  std::ifstream f(*p, std::ios::binary);
  if (!f) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad() || !valid_utf8(text)) return std::nullopt;
  f.close();
  std::error_code ec;
  std::filesystem::remove(*p, ec);
  return first_chars(text, 4000);
}

std::expected<std::optional<std::string>, std::string> take_crash_report(cmd::Call&) {
  return take_crash_report_text();
}

}  // namespace tavlo::core
