#include "shell/plugins/common.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "command/dispatch.hpp"
#include "platform/folders.hpp"

extern char** environ;

namespace tavlo::shell::plugins {


Resources& Resources::instance() {
  static Resources r;
  return r;
}

std::uint64_t Resources::add_impl(const std::string& window, std::shared_ptr<void> object, const char* type,
                                  std::function<void()> on_close) {
  std::lock_guard lock(mu_);
  std::uint64_t rid = next_++;
  entries_[rid] = Entry{window, std::move(object), type, std::move(on_close)};
  return rid;
}

std::shared_ptr<void> Resources::get_raw(const std::string& window, std::uint64_t rid, const char* type) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.window != window || std::strcmp(it->second.type, type) != 0) return {};
  return it->second.object;
}

bool Resources::close(const std::string& window, std::uint64_t rid) {
  Entry e;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.window != window) return false;
    e = std::move(it->second);
    entries_.erase(it);
  }
  if (e.on_close) e.on_close();
  return true;
}

std::size_t Resources::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void TableSet::on(std::string command, Sync fn, bool blocking) {
  handlers_[std::move(command)] = Handler{std::move(fn), {}, {}, blocking};
}

void TableSet::on_async(std::string command, Async fn) { handlers_[std::move(command)] = Handler{{}, std::move(fn), {}, false}; }

void TableSet::on_co(std::string command, Co fn) { handlers_[std::move(command)] = Handler{{}, {}, std::move(fn), false}; }

void TableSet::handle(App& app, const Request& request, std::string_view command, Responder respond) {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    respond(Reply::fail(fmt::format("plugin:{}|{} is not available in this shell", name_, command)));
    return;
  }
  const Handler& h = it->second;
  auto run = [&app, sync = h.sync, respond](const Request& req) {
    Reply reply;
    if (auto failure = cmd::contain([&] {
          auto r = sync(app, req);
          reply = r ? std::move(*r) : Reply::fail(r.error());
        }))
      reply = Reply::fail(failure->message);
    respond(std::move(reply));
  };
  if (h.co) {
    auto done = [respond](std::exception_ptr e, std::expected<Reply, std::string> r) {
      if (e) {
        // As for a handler that throws.
        const auto info = cmd::contain([&] { std::rethrow_exception(e); });
        return respond(Reply::fail(info ? info->message : std::string()));
      }
      respond(r ? std::move(*r) : Reply::fail(std::move(r.error())));
    };
    boost::asio::co_spawn(app.runtime(), h.co(app, request), std::move(done));
  } else if (h.async) {
    // An asynchronous handler that throws has not answered (it answers only once it has finished).
    if (auto failure = cmd::contain([&] { h.async(app, request, respond); })) respond(Reply::fail(failure->message));
  } else if (h.blocking) {
    boost::asio::post(app.blocking_pool(), [run, req = request] { run(req); });
  } else {
    run(request);
  }
}

std::string program_setting(const char* env, std::string_view fallback) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : std::string(fallback);
}

namespace {
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts `argv` from the search path with its input on /dev/null and, when `out` is given, its output
// on that descriptor.
std::expected<pid_t, std::string> spawn_without_input(const std::vector<std::string>& argv, int out = -1) {
  if (argv.empty()) return std::unexpected("no program");
  // The program would read each argument only up to a NUL: "..\0x" would reach it as "..".
  for (const auto& a : argv)
    if (platform::holds_nul(a)) return std::unexpected("a program's argument holds a NUL byte");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  auto av = c_argv(argv);
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::unexpected(fmt::format("could not start {}: {}", argv[0], std::strerror(rc)));
  return pid;
}

// Collects the child's exit whenever it comes, so that it leaves no zombie behind.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}
}  // namespace

std::expected<ProgramResult, std::string> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected("no program");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  auto spawned = spawn_without_input(argv, fds[1]);
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    return std::unexpected(spawned.error());
  }
  const pid_t pid = *spawned;
  ProgramResult r;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::expected<std::optional<int>, std::string> run_program_briefly(const std::vector<std::string>& argv,
                                                                    std::chrono::milliseconds wait) {
  auto spawned = spawn_without_input(argv);
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;
  auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (r < 0 && errno != EINTR) return std::optional<int>(-1);
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reap_later(pid);
  return std::optional<int>();
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  auto spawned = spawn_without_input(argv);
  if (!spawned) return std::unexpected(spawned.error());
  reap_later(*spawned);
  return {};
}

}  // namespace tavlo::shell::plugins
