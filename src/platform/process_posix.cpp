// POSIX backend of process.hpp: posix_spawn with close-on-exec pipes, a session of its own per child,
// pidfds for waiting and signalling, and tree stops that freeze the tree before killing it.
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace tavlo::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

int pidfd_open(int pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int pidfd_signal(int fd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
#else
  (void)fd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

ExitStatus from_siginfo(const siginfo_t& info) {
  ExitStatus s;
  if (info.si_code == CLD_EXITED)
    s.code = info.si_status;
  else
    s.signal = info.si_status;
  return s;
}

// Waits (or polls, with WNOHANG) for the child; reaps it. nullopt: not ended yet; error: waitid failed.
std::expected<std::optional<ExitStatus>, int> wait_child(int pid, int pidfd, int flags) {
  for (;;) {
    siginfo_t info{};
    int rc = pidfd >= 0 ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | flags)
                        : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | flags);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (info.si_pid == 0) return std::optional<ExitStatus>{};
    return std::optional<ExitStatus>(from_siginfo(info));
  }
}

struct ProcStat {
  int pid = 0, ppid = 0, pgrp = 0;
};

std::optional<ProcStat> read_stat(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = 0;
  // "pid (comm) state ppid pgrp ...": the command name may hold spaces and brackets, so read after the last ')'.
  char* close_paren = std::strrchr(buf, ')');
  if (!close_paren) return std::nullopt;
  ProcStat s;
  s.pid = pid;
  char state = 0;
  if (std::sscanf(close_paren + 1, " %c %d %d", &state, &s.ppid, &s.pgrp) != 3) return std::nullopt;
  return s;
}

std::vector<ProcStat> scan_proc() {
  std::vector<ProcStat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end || pid <= 0) continue;
    if (auto s = read_stat(static_cast<int>(pid))) out.push_back(*s);
  }
  ::closedir(dir);
  return out;
}

// Stops every member first (SIGSTOP cannot be caught, and a stopped process forks no more), rescanning until
// the set stops growing, then kills them all. Members are held by pidfds, opened and then re-checked against
// /proc, so a number reused by an unrelated process is never signalled.
void kill_tree_impl(int root_pid, int root_fd, bool group, bool root_alive = true) {
  if (root_pid <= 0) return;
  std::map<int, int> members;  // pid -> pidfd
  if (root_fd >= 0) pidfd_signal(root_fd, SIGSTOP);
  if (group) ::kill(-root_pid, SIGSTOP);
  auto belongs = [&](const ProcStat& s) {
    return (root_alive && s.ppid == root_pid) || members.count(s.ppid) || (group && s.pgrp == root_pid);
  };
  for (int round = 0; round < 64; ++round) {
    bool added = false;
    for (const auto& s : scan_proc()) {
      if (s.pid == root_pid || members.count(s.pid) || !belongs(s)) continue;
      int fd = pidfd_open(s.pid);
      if (fd < 0) continue;
      auto again = read_stat(s.pid);
      if (!again || !belongs(*again)) {
        ::close(fd);
        continue;
      }
      pidfd_signal(fd, SIGSTOP);
      members[s.pid] = fd;
      added = true;
    }
    if (!added) break;
  }
  if (root_fd >= 0) pidfd_signal(root_fd, SIGKILL);
  if (group) ::kill(-root_pid, SIGKILL);
  for (auto& [pid, fd] : members) {
    pidfd_signal(fd, SIGKILL);
    ::close(fd);
  }
}

std::once_flag sigpipe_once;

}  // namespace

void ignore_sigpipe() {
  std::call_once(sigpipe_once, [] {
    struct sigaction sa{};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

Process::Process(Process&& o) noexcept { *this = std::move(o); }

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    release();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    pidfd_ = std::move(o.pidfd_);
    extra_ = std::move(o.extra_);
    o.extra_.clear();
    group_ = o.group_;
    reaped_.store(o.reaped_.exchange(false));
    status_ = std::move(o.status_);
  }
  return *this;
}

Process::~Process() { release(); }

namespace {

// Reaps the children that nobody waits for any more, so that none stays a zombie: one thread for all of
// them, asleep in poll on their pidfds (and on an eventfd that wakes it for a new child). A child without a
// pidfd (an old kernel) is looked at on a timer tick. Never destroyed: children may be handed over until the
// process ends.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* r = new Reaper;
    return *r;
  }

  // Takes `pidfd` (or -1) over; the child is reaped once it ends.
  void adopt(int pid, int pidfd) {
    auto now = wait_child(pid, pidfd, WNOHANG);
    if (!now || *now) {  // ended already (or not ours to wait for)
      if (pidfd >= 0) ::close(pidfd);
      return;
    }
    {
      std::lock_guard lock(mu_);
      if (!started_) start();
      if (!started_) {
        // No reaper thread: the child stays a zombie until we end, as one whose parent never waits.
        if (pidfd >= 0) ::close(pidfd);
        return;
      }
      children_.push_back({pid, pidfd});
    }
    wake();
  }

  std::size_t count() {
    std::lock_guard lock(mu_);
    return children_.size();
  }

 private:
  struct Child {
    int pid, fd;
  };

  void start() {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
      std::thread([this] { run(); }).detach();
      started_ = true;
    } catch (...) {
      if (wake_fd_ >= 0) ::close(wake_fd_);
      wake_fd_ = -1;
    }
  }

  void wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    pthread_setname_np(pthread_self(), "reaper");
    std::vector<pollfd> fds;
    for (;;) {
      bool ticks = wake_fd_ < 0;
      fds.clear();
      if (wake_fd_ >= 0) fds.push_back({wake_fd_, POLLIN, 0});
      {
        std::lock_guard lock(mu_);
        for (const auto& c : children_) {
          if (c.fd >= 0)
            fds.push_back({c.fd, POLLIN, 0});
          else
            ticks = true;
        }
      }
      int rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), ticks ? 50 : -1);
      if (rc < 0 && errno != EINTR) ticks = true;
      if (wake_fd_ >= 0 && !fds.empty() && (fds[0].revents & POLLIN)) {
        std::uint64_t n;
        (void)!::read(wake_fd_, &n, sizeof n);
      }
      // Every child that has ended is reaped; a pidfd that did not become readable costs one look.
      std::lock_guard lock(mu_);
      std::erase_if(children_, [](const Child& c) {
        auto r = wait_child(c.pid, c.fd, WNOHANG);
        if (r && !*r) return false;
        if (c.fd >= 0) ::close(c.fd);
        return true;
      });
    }
  }

  std::mutex mu_;
  std::vector<Child> children_;  // under mu_
  bool started_ = false;         // under mu_
  int wake_fd_ = -1;             // set once, before the thread starts
};

}  // namespace

std::size_t released_children() { return Reaper::instance().count(); }

void Process::release() {
  in_.reset();
  out_.reset();
  err_.reset();
  extra_.clear();
  // Nobody waits for this child any more: the reaper takes it, so it never stays a zombie.
  if (pid_ > 0 && !reaped_.load()) Reaper::instance().adopt(pid_, pidfd_.release());
  pidfd_.reset();
  pid_ = -1;
}

std::expected<Process, std::string> Process::spawn(const ProcessOptions& options) {
  ignore_sigpipe();
  // The child would read each text only up to a NUL: an argument "..\0x" would reach it as "..".
  bool nul = holds_nul(options.program.native()) || (options.cwd && holds_nul(options.cwd->native()));
  for (const auto& a : options.args) nul = nul || holds_nul(a);
  for (const auto& [k, v] : options.env_set) nul = nul || holds_nul(k) || holds_nul(v);
  if (nul) return std::unexpected(std::string("a program's argument holds a NUL byte"));

  // Everything the child needs is built before the spawn.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    bool drop = options.env_set.count(std::string(name)) > 0;
    for (const auto& r : options.env_remove) drop = drop || name == r;
    for (const auto& p : options.env_remove_prefixes) drop = drop || name.starts_with(p);
    if (!drop) env.emplace_back(entry);
  }
  for (const auto& [k, v] : options.env_set) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = options.program.string();
  std::vector<std::string> args_store;
  args_store.push_back(program);
  for (const auto& a : options.args) args_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  for (const auto& extra : options.extra_pipes)
    if (extra.child_fd < 3) return std::unexpected(fmt::format("descriptor {} is a standard stream", extra.child_fd));

  // Every end is owned from its creation, so a failure anywhere below leaves no descriptor behind.
  struct Pipe {
    base::UniqueFd read, write;
  };
  auto make_pipe = [](Pipe& p) -> bool {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return false;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return true;
  };
  Pipe in_pipe, out_pipe, err_pipe;
  if ((options.in == Stdio::Pipe && !make_pipe(in_pipe)) || (options.out == Stdio::Pipe && !(options.err_file && options.out_to_err_file) && !make_pipe(out_pipe)) ||
      (options.err == Stdio::Pipe && !options.err_file && !make_pipe(err_pipe)))
    return std::unexpected(errno_text(errno));
  // The child's ends of the extra pipes are copied above every target number first, so that each dup2
  // onto its target makes a fresh inheritable copy and never lands on another pipe's source.
  int lowest_free = 3;
  for (const auto& extra : options.extra_pipes) lowest_free = std::max(lowest_free, extra.child_fd + 1);
  std::vector<Pipe> extra_pipes(options.extra_pipes.size());
  for (auto& pipe : extra_pipes)
    if (!make_pipe(pipe)) return std::unexpected(errno_text(errno));
  std::vector<base::UniqueFd> extra_child_ends;
  for (std::size_t i = 0; i < options.extra_pipes.size(); ++i) {
    const auto& child_end = options.extra_pipes[i].child_reads ? extra_pipes[i].read : extra_pipes[i].write;
    base::UniqueFd copy(::fcntl(child_end.get(), F_DUPFD_CLOEXEC, lowest_free));
    if (!copy) return std::unexpected(errno_text(errno));
    extra_child_ends.push_back(std::move(copy));
  }
  for (std::size_t i = 0; i < options.extra_pipes.size(); ++i)
    (options.extra_pipes[i].child_reads ? extra_pipes[i].read : extra_pipes[i].write).reset();

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  auto wire = [&](Stdio mode, int child_end, int target, int open_flags) {
    if (mode == Stdio::Pipe)
      posix_spawn_file_actions_adddup2(&fa, child_end, target);
    else if (mode == Stdio::Null)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", open_flags, 0);
  };
  const bool out_to_file = options.err_file && options.out_to_err_file;
  wire(options.in, in_pipe.read.get(), 0, O_RDONLY);
  if (!out_to_file) wire(options.out, out_pipe.write.get(), 1, O_WRONLY);
  if (options.err_file)
    posix_spawn_file_actions_addopen(&fa, 2, options.err_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else
    wire(options.err, err_pipe.write.get(), 2, O_WRONLY);
  if (out_to_file) posix_spawn_file_actions_adddup2(&fa, 2, 1);
  int first_closed = 3;
  for (std::size_t i = 0; i < options.extra_pipes.size(); ++i) {
    posix_spawn_file_actions_adddup2(&fa, extra_child_ends[i].get(), options.extra_pipes[i].child_fd);
    first_closed = std::max(first_closed, options.extra_pipes[i].child_fd + 1);
  }
  // Descriptors opened elsewhere without close-on-exec (by libraries, or inherited) never reach the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, first_closed);
  std::string cwd;
  if (options.cwd) {
    cwd = options.cwd->string();
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  }
  sigset_t def, mask;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigemptyset(&mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_group && options.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(errno_text(rc));

  Process p;
  p.pid_ = pid;
  p.in_ = std::move(in_pipe.write);
  p.out_ = std::move(out_pipe.read);
  p.err_ = std::move(err_pipe.read);
  for (std::size_t i = 0; i < options.extra_pipes.size(); ++i) {
    const auto& extra = options.extra_pipes[i];
    p.extra_.emplace_back(extra.child_fd, std::move(extra.child_reads ? extra_pipes[i].write : extra_pipes[i].read));
  }
  p.group_ = options.new_group;
  p.pidfd_.reset(pidfd_open(pid));  // may fail on old kernels; waits and signals then use the number
  return p;
}

base::UniqueFd Process::take_stdout() { return std::move(out_); }
base::UniqueFd Process::take_stderr() { return std::move(err_); }
base::UniqueFd Process::take_stdin() { return std::move(in_); }

base::UniqueFd Process::take_pipe(int child_fd) {
  for (auto& [number, fd] : extra_)
    if (number == child_fd) return std::move(fd);
  return {};
}

std::expected<void, std::string> Process::write_stdin(std::string_view data) {
  if (!in_) return std::unexpected(std::string("standard input is not piped"));
  if (auto written = base::write_all(in_.get(), data); !written) return std::unexpected(errno_text(written.error().value()));
  return {};
}

void Process::close_stdin() { in_.reset(); }

std::expected<ExitStatus, std::string> Process::wait() {
  if (reaped_.load()) {
    if (status_) return *status_;
    return std::unexpected(std::string("the process was already waited for"));
  }
  if (pid_ <= 0) return std::unexpected(std::string("no process"));
  auto r = wait_child(pid_, pidfd_.get(), 0);
  if (!r) return std::unexpected(errno_text(r.error()));
  status_ = **r;
  reaped_.store(true);
  return *status_;
}

std::optional<ExitStatus> Process::try_wait() {
  if (reaped_.load()) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto r = wait_child(pid_, pidfd_.get(), WNOHANG);
  if (!r || !*r) return std::nullopt;
  status_ = **r;
  reaped_.store(true);
  return status_;
}

std::optional<ExitStatus> Process::wait_for(std::chrono::milliseconds timeout) {
  if (auto s = try_wait()) return s;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return try_wait();
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    if (auto s = try_wait()) return s;
  }
}

bool Process::ended() const {
  if (reaped_.load()) return true;
  if (pid_ <= 0) return false;
  if (pidfd_) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid != 0;
}

void Process::kill() {
  if (pid_ <= 0 || reaped_.load()) return;
  if (pidfd_)
    pidfd_signal(pidfd_.get(), SIGKILL);
  else
    ::kill(pid_, SIGKILL);
}

void Process::kill_tree() {
  if (pid_ <= 0) return;
  // Once reaped, the number may belong to someone else; only the group (whose id stays taken while any
  // member lives) is still signalled.
  bool alive = !reaped_.load();
  int fd = alive ? pidfd_.get() : -1;
  if (alive && fd < 0) {
    fd = pidfd_open(pid_);
    kill_tree_impl(pid_, fd, group_);
    if (fd >= 0) ::close(fd);
    return;
  }
  kill_tree_impl(pid_, fd, group_, alive);
}

std::expected<void, std::string> kill_process_tree(int pid) {
  if (pid <= 0) return std::unexpected(fmt::format("no process with the id {}", pid));
  int fd = pidfd_open(pid);
  if (fd < 0) return std::unexpected(fmt::format("no process with the id {}: {}", pid, errno_text(errno)));
  bool group = ::getpgid(pid) == pid;
  kill_tree_impl(pid, fd, group);
  ::close(fd);
  return {};
}

std::expected<void, std::string> kill_process(int pid) {
  if (pid <= 0) return std::unexpected(fmt::format("no process with the id {}", pid));
  int fd = pidfd_open(pid);
  if (fd < 0) return std::unexpected(fmt::format("no process with the id {}: {}", pid, errno_text(errno)));
  int rc = pidfd_signal(fd, SIGKILL);
  int err = errno;
  ::close(fd);
  if (rc < 0) return std::unexpected(errno_text(err));
  return {};
}

namespace {

// Reads chunks from `fd` until its end, a read error, or the grace after `stop_fd` has passed.
// Returns false on a read error. `fd` is closed when the handle goes.
template <class OnChunk>
bool read_chunks(base::UniqueFd fd, int stop_fd, std::chrono::milliseconds grace, OnChunk&& on_chunk) {
  static constexpr std::size_t kBuf = 65536;
  std::unique_ptr<char[]> buf(new char[kBuf]);
  bool stopping = false;
  std::chrono::steady_clock::time_point deadline{};
  bool ok = true;
  for (;;) {
    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int nfds = (stop_fd >= 0 && !stopping) ? 2 : 1;
    int timeout = -1;
    if (stopping) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    if (stop_fd >= 0 || stopping) {
      int rc = ::poll(fds, static_cast<nfds_t>(nfds), timeout);
      if (rc < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (rc == 0) continue;  // the grace has passed; checked at the top
      if (nfds == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        stopping = true;
        deadline = std::chrono::steady_clock::now() + grace;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    }
    ssize_t n = ::read(fd.get(), buf.get(), kBuf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    on_chunk(std::string_view(buf.get(), static_cast<std::size_t>(n)));
  }
  return ok;
}

}  // namespace

void LineSplitter::feed(std::string_view chunk, const std::function<void(std::string_view)>& on_line) {
  auto deliver = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  };
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = chunk.find('\n', start);
    if (nl == std::string_view::npos) {
      pending_.append(chunk.substr(start));
      return;
    }
    if (pending_.empty()) {
      deliver(chunk.substr(start, nl - start));
    } else {
      pending_.append(chunk.substr(start, nl - start));
      std::string line = std::move(pending_);
      pending_.clear();
      deliver(line);
    }
    start = nl + 1;
  }
}

void LineSplitter::finish(const std::function<void(std::string_view)>& on_line) {
  if (pending_.empty()) return;
  std::string_view line(pending_);
  if (line.back() == '\r') line.remove_suffix(1);
  std::string last(line);
  pending_.clear();
  on_line(last);
}

void read_lines(base::UniqueFd fd, const std::function<void(std::string_view)>& on_line, int stop_fd,
                std::chrono::milliseconds grace) {
  if (!fd) return;
  LineSplitter lines;
  read_chunks(std::move(fd), stop_fd, grace, [&](std::string_view chunk) { lines.feed(chunk, on_line); });
  lines.finish(on_line);
}

void read_lines(base::UniqueFd fd, const std::function<void(std::string_view)>& on_line) {
  read_lines(std::move(fd), on_line, -1, std::chrono::milliseconds(0));
}

bool read_all(base::UniqueFd fd, std::string& out, int stop_fd, std::chrono::milliseconds grace) {
  if (!fd) return false;
  return read_chunks(std::move(fd), stop_fd, grace, [&](std::string_view chunk) { out.append(chunk); });
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, const char* path) {
  if (name.empty()) return std::nullopt;
  if (!path) path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace tavlo::platform
