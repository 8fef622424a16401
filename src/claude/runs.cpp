#include "claude/runs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "claude/cli.hpp"
#include "platform/await.hpp"
#include "claude/text.hpp"

namespace tavlo::claude {
namespace {

using Clock = std::chrono::steady_clock;
using ProcPtr = std::shared_ptr<platform::Process>;

// How long the readers go on after the process has ended: a descendant that inherited the pipes may keep them
// open, and the run must still end.
constexpr std::chrono::milliseconds kReaderGrace{500};
// How long a start waits, suspended, for the prompt to be written before it answers anyway (the writer goes
// on by itself).
constexpr std::chrono::seconds kWriteWait{10};

std::atomic<std::uint32_t> next_run_id{1};

std::mutex stream_mu;
std::map<std::uint32_t, ProcPtr> stream_runs;

std::mutex timed_mu;
std::map<std::uint32_t, ProcPtr> timed_runs;

void send(const shell::Channel& channel, nlohmann::json message) {
  try {
    channel.send(std::move(message));
  } catch (...) {
    // The interface may have dropped the channel; the run goes on.
  }
}

nlohmann::json exit_code_json(const std::expected<platform::ExitStatus, std::string>& st) {
  if (!st || !st->code) return nullptr;
  return *st->code;
}

// Writes all of `data` to `fd` and closes it; the error text of a failed write, or none.
std::optional<std::string> write_all(int fd, const std::string& data) {
  std::optional<std::string> error;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  return error;
}

// Writes what of `data` the pipe takes without waiting. The number of bytes written, or the error text.
std::expected<std::size_t, std::string> write_now(int fd, const std::string& data) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::size_t(0);
  std::size_t off = 0;
  std::expected<std::size_t, std::string> result = off;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) result = std::unexpected(std::string(std::strerror(errno)));
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  (void)::fcntl(fd, F_SETFL, flags);
  if (result) result = off;
  return result;
}

platform::ProcessOptions prepared(const std::filesystem::path& cli, const std::vector<std::string>& args,
                                  const std::filesystem::path& cwd, const EnvPairs& extra_env) {
  auto o = claude_command(cli);
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.cwd = cwd;
  o.in = o.out = o.err = platform::Stdio::Pipe;
  for (const auto& [k, v] : extra_env) o.env_set[k] = v;
  return o;
}

}  // namespace

std::uint32_t take_run_id() { return next_run_id.fetch_add(1); }

std::string channel_event(std::string_view type, nlohmann::json fields) {
  if (!fields.is_object()) fields = nlohmann::json::object();
  fields["type"] = std::string(type);
  return fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- streamed runs ----------------------------------------------------------------------------------

boost::asio::awaitable<std::expected<std::uint32_t, std::string>> async_start_claude_stream(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    shell::Channel channel) {
  using Result = std::expected<std::uint32_t, std::string>;
  auto cli = find_claude_cli();
  if (!cli) co_return Result(std::unexpected(std::string(kNotInstalled)));
  auto spawned = platform::Process::spawn(prepared(*cli, args, cwd, extra_env));
  if (!spawned) co_return Result(std::unexpected(fmt::format("Claude Code non parte: {}", spawned.error())));
  auto proc = std::make_shared<platform::Process>(std::move(*spawned));

  // The run id is settled after the prompt is written: 0 when the start failed. The output thread waits for it
  // before it unregisters the run and sends the exit record.
  auto id_promise = std::make_shared<std::promise<std::uint32_t>>();
  std::shared_future<std::uint32_t> settled = id_promise->get_future().share();

  int err_fd = proc->take_stderr();
  int out_fd = proc->take_stdout();
  int in_fd = proc->take_stdin();
  try {
    std::thread([proc, err_fd, channel] {
      platform::read_lines(
          err_fd,
          [&](std::string_view line) {
            if (is_blank(line)) return;
            send(channel, channel_event("app.stderr", {{"text", lossy_utf8(line)}}));
          },
          proc->exit_fd(), kReaderGrace);
    }).detach();
  } catch (const std::exception& e) {
    ::close(err_fd);
    ::close(out_fd);
    ::close(in_fd);
    proc->kill_tree();
    (void)proc->wait();
    co_return Result(std::unexpected(fmt::format("Claude Code non parte: {}", e.what())));
  }
  try {
    std::thread([proc, out_fd, channel, settled] {
      platform::read_lines(
          out_fd,
          [&](std::string_view line) {
            if (is_blank(line)) return;
            send(channel, lossy_utf8(line));
          },
          proc->exit_fd(), kReaderGrace);
      auto st = proc->wait();
      std::uint32_t id = settled.get();
      if (id == 0) return;  // the start failed and was answered as such
      {
        std::lock_guard lock(stream_mu);
        stream_runs.erase(id);
      }
      send(channel, channel_event("app.exit", {{"code", exit_code_json(st)}}));
    }).detach();
  } catch (const std::exception& e) {
    ::close(out_fd);
    ::close(in_fd);
    proc->kill_tree();
    (void)proc->wait();
    co_return Result(std::unexpected(fmt::format("Claude Code non parte: {}", e.what())));
  }

  // What the pipe takes now goes in at once. The rest goes in on a writer thread of its own, and the start
  // waits for it suspended, at most kWriteWait, so that a CLI that does not read holds no thread: a failed
  // write is still answered as such, and after the wait the start answers anyway. A later failed write ends
  // the process tree, and the run ends as any other.
  auto first = write_now(in_fd, input);
  if (!first) {
    ::close(in_fd);
    proc->kill_tree();
    id_promise->set_value(0);
    co_return Result(std::unexpected(first.error()));
  }
  if (*first == input.size()) {
    ::close(in_fd);
  } else {
    platform::StartDelivery<std::optional<std::string>> start =
        [&](platform::Deliver<std::optional<std::string>> deliver) {
          try {
            std::thread([proc, in_fd, rest = input.substr(*first), deliver] {
              auto error = write_all(in_fd, rest);
              if (error) proc->kill_tree();
              deliver(std::move(error));
            }).detach();
          } catch (const std::exception& e) {
            ::close(in_fd);
            deliver(std::string(e.what()));
          }
          return std::function<void()>();
        };
    auto written = co_await platform::await_delivery<std::optional<std::string>>(std::move(start), kWriteWait);
    if (written && *written) {
      proc->kill_tree();
      id_promise->set_value(0);
      co_return Result(std::unexpected(std::move(**written)));
    }
  }

  std::uint32_t id = take_run_id();
  {
    std::lock_guard lock(stream_mu);
    stream_runs[id] = proc;
  }
  id_promise->set_value(id);
  co_return Result(id);
}

std::expected<std::uint32_t, std::string> start_claude_stream(const std::vector<std::string>& args,
                                                              const std::filesystem::path& cwd,
                                                              const std::string& input, const EnvPairs& extra_env,
                                                              shell::Channel channel) {
  return platform::run_here(async_start_claude_stream(args, cwd, input, extra_env, std::move(channel)));
}

std::expected<void, std::string> stop_claude_run(std::uint32_t id) {
  ProcPtr proc;
  {
    std::lock_guard lock(stream_mu);
    auto it = stream_runs.find(id);
    if (it == stream_runs.end()) return std::unexpected(std::string(kAlreadyEnded));
    proc = it->second;
  }
  // The entry stays: the run's output thread removes it once the process has ended.
  proc->kill_tree();
  return {};
}

void stop_stream_runs() {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(stream_mu);
    for (const auto& [id, proc] : stream_runs) ids.push_back(id);
  }
  for (auto id : ids) (void)stop_claude_run(id);
}

bool stream_run_registered(std::uint32_t id) {
  std::lock_guard lock(stream_mu);
  return stream_runs.count(id) > 0;
}

// ---- deadline runs ----------------------------------------------------------------------------------

std::string last_line(std::string_view text) {
  auto strip = [](std::string_view l) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  };
  auto nl = text.rfind('\n');
  if (nl == std::string_view::npos) return std::string(strip(text));
  if (nl + 1 < text.size()) return std::string(strip(text.substr(nl + 1)));
  std::string_view before = text.substr(0, nl);
  auto prev = before.rfind('\n');
  return std::string(strip(prev == std::string_view::npos ? before : before.substr(prev + 1)));
}

std::expected<std::string, std::string> run_claude_timed(const std::vector<std::string>& args,
                                                         const std::filesystem::path& cwd, const std::string& input,
                                                         const EnvPairs& extra_env,
                                                         std::chrono::milliseconds deadline) {
  auto cli = find_claude_cli();
  if (!cli) return std::unexpected(std::string(kNotInstalled));
  auto spawned = platform::Process::spawn(prepared(*cli, args, cwd, extra_env));
  if (!spawned) return std::unexpected(fmt::format("Claude Code non parte: {}", spawned.error()));
  auto proc = std::make_shared<platform::Process>(std::move(*spawned));
  std::uint32_t id = take_run_id();
  {
    std::lock_guard lock(timed_mu);
    timed_runs[id] = proc;
  }
  auto unregister = [&] {
    std::lock_guard lock(timed_mu);
    timed_runs.erase(id);
  };

  struct Output {
    std::string out, err;
  };
  auto output = std::make_shared<Output>();
  std::thread out_reader, err_reader;
  int out_fd = proc->take_stdout(), err_fd = proc->take_stderr(), in_fd = proc->take_stdin();
  try {
    out_reader = std::thread([proc, output, out_fd] { platform::read_all(out_fd, output->out, proc->exit_fd(), kReaderGrace); });
    err_reader = std::thread([proc, output, err_fd] { platform::read_all(err_fd, output->err, proc->exit_fd(), kReaderGrace); });
  } catch (const std::exception& e) {
    if (!out_reader.joinable()) ::close(out_fd);
    ::close(err_fd);
    ::close(in_fd);
    proc->kill_tree();
    (void)proc->wait();
    if (out_reader.joinable()) out_reader.join();
    unregister();
    return std::unexpected(std::string(e.what()));
  }

  struct Writer {
    std::atomic<bool> done{false};
    std::optional<std::string> error;
  };
  auto writer = std::make_shared<Writer>();
  try {
    std::thread([proc, writer, in_fd, input] {
      auto error = write_all(in_fd, input);
      writer->error = std::move(error);
      writer->done.store(true);
    }).detach();
  } catch (const std::exception& e) {
    ::close(in_fd);
    writer->error = e.what();
    writer->done.store(true);
  }

  std::expected<std::string, std::string> result = std::unexpected(std::string(kNoAnswer));
  auto start = Clock::now();
  for (;;) {
    if (writer->done.load() && writer->error) {
      proc->kill_tree();
      (void)proc->wait();
      result = std::unexpected(*writer->error);
      break;
    }
    if (auto st = proc->try_wait()) {
      out_reader.join();
      err_reader.join();
      if (st->code && *st->code == 0) {
        result = lossy_utf8(output->out);
      } else {
        std::string line = last_line(lossy_utf8(output->err));
        result = std::unexpected(is_blank(line) ? std::string(kNoAnswer) : line);
      }
      break;
    }
    if (Clock::now() - start >= deadline) {
      proc->kill_tree();
      (void)proc->wait();
      result = std::unexpected(std::string(kNoAnswerInTime));
      break;
    }
    proc->wait_for(std::chrono::milliseconds(100));
  }
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  unregister();
  return result;
}

void stop_timed_runs() {
  std::vector<ProcPtr> procs;
  {
    std::lock_guard lock(timed_mu);
    for (const auto& [id, proc] : timed_runs) procs.push_back(proc);
  }
  for (auto& p : procs) p->kill_tree();
}

std::size_t timed_run_count() {
  std::lock_guard lock(timed_mu);
  return timed_runs.size();
}

void stop_all_claude_runs() {
  stop_stream_runs();
  stop_timed_runs();
}

// ---- short runs -------------------------------------------------------------------------------------

namespace {

// Starts `options` with one piped stream read to its end; the process's status and what was read, or none at
// a failed start or a missed deadline (the tree is then killed).
struct ShortResult {
  platform::ExitStatus status;
  std::string text;
  bool read_ok = true;
};

std::optional<ShortResult> run_short(platform::ProcessOptions options, bool read_stderr,
                                     std::chrono::milliseconds deadline, std::string_view input = {}) {
  options.in = input.empty() ? platform::Stdio::Null : platform::Stdio::Pipe;
  options.out = read_stderr ? platform::Stdio::Null : platform::Stdio::Pipe;
  options.err = read_stderr ? platform::Stdio::Pipe : platform::Stdio::Null;
  auto spawned = platform::Process::spawn(options);
  if (!spawned) return std::nullopt;
  auto proc = std::make_shared<platform::Process>(std::move(*spawned));
  if (!input.empty()) {
    // A few hundred bytes fit in the pipe's buffer: the write never waits on the child.
    auto written = proc->write_stdin(input);
    proc->close_stdin();
    if (!written) {
      proc->kill_tree();
      (void)proc->wait();
      return std::nullopt;
    }
  }
  int fd = read_stderr ? proc->take_stderr() : proc->take_stdout();
  auto result = std::make_shared<ShortResult>();
  std::thread reader;
  try {
    reader = std::thread([proc, fd, result] { result->read_ok = platform::read_all(fd, result->text, proc->exit_fd(), kReaderGrace); });
  } catch (...) {
    ::close(fd);
    proc->kill_tree();
    (void)proc->wait();
    return std::nullopt;
  }
  auto start = Clock::now();
  for (;;) {
    if (auto st = proc->wait_for(std::chrono::milliseconds(25))) {
      reader.join();
      result->status = *st;
      return std::move(*result);
    }
    if (Clock::now() - start >= deadline) {
      proc->kill_tree();
      (void)proc->wait();
      reader.join();
      return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::string> run_cli_stdout(platform::ProcessOptions options, std::chrono::milliseconds deadline) {
  auto r = run_short(std::move(options), false, deadline);
  if (!r || !r->read_ok || !valid_utf8(r->text)) return std::nullopt;
  return std::move(r->text);
}

std::optional<std::pair<bool, std::string>> run_cli_checked(platform::ProcessOptions options,
                                                            std::chrono::milliseconds deadline,
                                                            std::string_view input) {
  auto r = run_short(std::move(options), true, deadline, input);
  if (!r) return std::nullopt;
  return std::make_pair(r->status.code && *r->status.code == 0, lossy_utf8(r->text));
}

}  // namespace tavlo::claude
