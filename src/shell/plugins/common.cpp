#include "shell/plugins/common.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "command/dispatch.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/process_async.hpp"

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
// Starts `argv` (its program from the search path, as a shell would find it, or a path) with its input on
// /dev/null and its error output on ours; its output piped when `capture` is set, else ours as well. It
// stays in the application's process group.
std::expected<platform::Process, std::string> start_program(const std::vector<std::string>& argv, bool capture) {
  if (argv.empty()) return std::unexpected("no program");
  // The program would read each argument only up to a NUL: "..\0x" would reach it as "..".
  for (const auto& a : argv)
    if (platform::holds_nul(a)) return std::unexpected("a program's argument holds a NUL byte");
  platform::ProcessOptions o;
  if (argv[0].find('/') != std::string::npos) {
    o.program = argv[0];
  } else if (auto found = platform::find_on_path(argv[0], std::getenv("PATH") ? nullptr : "/bin:/usr/bin")) {
    o.program = *found;
  } else {
    return std::unexpected(fmt::format("could not start {}: {}", argv[0], std::strerror(ENOENT)));
  }
  o.args.assign(argv.begin() + 1, argv.end());
  o.in = platform::Stdio::Null;
  o.out = capture ? platform::Stdio::Pipe : platform::Stdio::Inherit;
  o.err = platform::Stdio::Inherit;
  o.new_group = false;
  auto p = platform::Process::spawn(o);
  if (!p) return std::unexpected(fmt::format("could not start {}: {}", argv[0], p.error()));
  return std::move(*p);
}
}  // namespace

boost::asio::awaitable<std::expected<ProgramResult, std::string>> async_run_program(std::vector<std::string> argv) {
  auto p = start_program(argv, true);
  if (!p) co_return std::unexpected(p.error());
  ProgramResult r;
  // Read to the end; a descendant that kept the pipe open gets a moment after the program ended.
  auto read = co_await platform::async_read_all(p->take_stdout(), p->exit_fd(), std::chrono::milliseconds(500));
  r.out = std::move(read.bytes);
  auto status = co_await platform::async_wait(*p);
  r.code = status.code ? *status.code : -1;
  co_return r;
}

std::expected<std::optional<int>, std::string> run_program_briefly(const std::vector<std::string>& argv,
                                                                    std::chrono::milliseconds wait) {
  auto p = start_program(argv, false);
  if (!p) return std::unexpected(p.error());
  if (auto status = p->wait_for(wait)) return std::optional<int>(status->code ? *status->code : -1);
  // Still running: it is left to run, and the process layer reaps it once it ends.
  return std::optional<int>();
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  auto p = start_program(argv, false);
  if (!p) return std::unexpected(p.error());
  // Dropped: the process layer reaps it once it ends.
  return {};
}

}  // namespace tavlo::shell::plugins
