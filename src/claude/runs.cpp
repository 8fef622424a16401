#include "claude/runs.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "claude/cli.hpp"
#include "claude/text.hpp"
#include "platform/await.hpp"
#include "platform/process_async.hpp"

namespace tavlo::claude {
namespace {

namespace asio = boost::asio;
using ProcPtr = std::shared_ptr<platform::Process>;

// How long the readers go on after the process has ended: a descendant that inherited the pipes may keep them
// open, and the run must still end.
constexpr std::chrono::milliseconds kReaderGrace{500};
// How long a start waits, suspended, for the prompt to be written before it answers anyway (the writer goes
// on by itself).
constexpr std::chrono::seconds kWriteWait{10};
// Readers end at most kReaderGrace after their process; this only bounds a wait that cannot last.
constexpr std::chrono::hours kReadersEnd{24};
// The CLI's output of a streamed run is read at most once a millisecond while it keeps coming (see
// ReadPace): a CLI printing a burst of short lines is no longer woken for every few of them, and the
// page gets hundreds of lines a message. A line waits at most that millisecond.
constexpr platform::ReadPace kStreamPace{std::chrono::microseconds(1000), 128u << 10, 1 << 20};

void send(const shell::Channel& channel, nlohmann::json message) {
  try {
    channel.send(std::move(message));
  } catch (...) {
    // The interface may have dropped the channel; the run goes on.
  }
}

nlohmann::json exit_code_json(const platform::ExitStatus& st) {
  if (!st.code) return nullptr;
  return *st.code;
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

// ---- a run to its end -------------------------------------------------------------------------------

// What a run to its end gave.
struct Ended {
  std::optional<platform::ExitStatus> status;  // none: the deadline passed, and the tree was killed
  platform::ReadAll out, err;
  std::mutex mu;
  std::optional<std::string> write_error;  // under mu
};

asio::awaitable<void> read_into(std::shared_ptr<Ended> ended, bool from_stderr, base::UniqueFd fd, int exit_fd,
                                std::shared_ptr<platform::WaitGroup> readers) {
  auto read = co_await platform::async_read_all(std::move(fd), exit_fd, kReaderGrace);
  (from_stderr ? ended->err : ended->out) = std::move(read);
  readers->done();
}

asio::awaitable<void> write_input(std::shared_ptr<platform::ChildPipe> pipe, std::string input, ProcPtr proc,
                                  std::shared_ptr<Ended> ended, std::shared_ptr<std::atomic<bool>> over,
                                  bool failure_ends_run) {
  auto error = co_await pipe->write_all(std::move(input));
  if (!error || over->load() || !failure_ends_run) co_return;
  {
    std::lock_guard lock(ended->mu);
    ended->write_error = std::move(error);
  }
  proc->kill_tree();
}

// Runs `proc` to its end on the caller's executor: reads its piped output, writes `input` to its piped
// standard input (when given) and waits at most `deadline` for its end. A missed deadline kills the tree;
// so does a failed write when `write_failure_ends_run` (else the process's own end tells what happened: a
// program that closed its input early has its say in its exit code and its error output). Readers always
// end before this does.
asio::awaitable<std::shared_ptr<Ended>> run_to_end(ProcPtr proc, std::optional<std::string> input,
                                                   std::chrono::milliseconds deadline,
                                                   bool write_failure_ends_run = true) {
  auto ex = co_await asio::this_coro::executor;
  auto ended = std::make_shared<Ended>();
  auto readers = std::make_shared<platform::WaitGroup>(2);
  base::UniqueFd out = proc->take_stdout(), err = proc->take_stderr();
  if (out)
    asio::co_spawn(ex, read_into(ended, false, std::move(out), proc->exit_fd(), readers), asio::detached);
  else
    readers->done();
  if (err)
    asio::co_spawn(ex, read_into(ended, true, std::move(err), proc->exit_fd(), readers), asio::detached);
  else
    readers->done();
  auto over = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<platform::ChildPipe> writer;
  if (input) {
    writer = platform::ChildPipe::open(ex, proc->take_stdin());
    asio::co_spawn(ex, write_input(writer, std::move(*input), proc, ended, over, write_failure_ends_run),
                   asio::detached);
  }
  ended->status = co_await platform::async_wait(*proc, deadline);
  if (!ended->status) {
    over->store(true);  // a write that fails from here on failed because of the kill: the deadline is the answer
    proc->kill_tree();
    (void)co_await platform::async_wait(*proc);
  }
  over->store(true);
  // A write still waiting on a pipe that a descendant keeps open ends with the run.
  if (writer) writer->stop();
  (void)co_await readers->wait(kReadersEnd);
  co_return ended;
}

// How a streamed run ends: the start settles its id (0 when the start failed) and the output reader its
// exit code, in either order; the second of the two unregisters the run and sends the exit record.
struct StreamEnd {
  std::mutex mu;
  std::optional<std::uint32_t> id;
  std::optional<nlohmann::json> code;
};

asio::awaitable<void> stream_errors(ProcPtr proc, base::UniqueFd fd, shell::Channel channel) {
  auto pipe = platform::ChildPipe::open(co_await asio::this_coro::executor, std::move(fd));
  std::function<void(std::string_view)> on_line = [channel](std::string_view line) {
    if (is_blank(line)) return;
    send(channel, channel_event("app.stderr", {{"text", lossy_utf8(line)}}));
  };
  (void)co_await pipe->read_lines(proc->exit_fd(), kReaderGrace, std::move(on_line));
}

asio::awaitable<void> write_rest(std::shared_ptr<platform::ChildPipe> pipe, std::string rest, ProcPtr proc,
                                 platform::Deliver<std::optional<std::string>> deliver) {
  auto error = co_await pipe->write_all(std::move(rest));
  if (error) proc->kill_tree();
  deliver(std::move(error));
}

}  // namespace

// ---- the runs ---------------------------------------------------------------------------------------

Runs::Runs() : work_(asio::make_work_guard(io_)), loop_([this] {
  pthread_setname_np(pthread_self(), "claude-runs");
  io_.run();
}) {}

Runs::~Runs() {
  // Runs still going keep running, as a dropped process does; only their readers stop.
  work_.reset();
  io_.stop();
  if (loop_.joinable()) loop_.join();
}

Runs& runs() {
  static Runs instance;
  return instance;
}

std::uint32_t take_run_id() { return runs().take_id(); }

std::string channel_event(std::string_view type, nlohmann::json fields) {
  if (!fields.is_object()) fields = nlohmann::json::object();
  fields["type"] = std::string(type);
  return fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- streamed runs ----------------------------------------------------------------------------------

namespace {

void settle(StreamEnd& end, const shell::Channel& channel, std::optional<std::uint32_t> id,
            std::optional<nlohmann::json> code, const std::function<void(std::uint32_t)>& unregister) {
  nlohmann::json exit_code;
  std::uint32_t settled_id = 0;
  {
    std::lock_guard lock(end.mu);
    if (id) end.id = id;
    if (code) end.code = std::move(code);
    if (!end.id || !end.code) return;
    settled_id = *end.id;
    exit_code = *end.code;
  }
  if (settled_id == 0) return;  // the start failed and was answered as such
  unregister(settled_id);
  send(channel, channel_event("app.exit", {{"code", exit_code}}));
}

asio::awaitable<void> stream_output(ProcPtr proc, base::UniqueFd fd, shell::Channel channel,
                                    std::shared_ptr<StreamEnd> end,
                                    std::function<void(std::uint32_t)> unregister) {
  auto pipe = platform::ChildPipe::open(co_await asio::this_coro::executor, std::move(fd));
  // The whole lines of one read go to the channel together, as text (on the page's socket, one binary
  // message): a fast run hands the page hundreds at a time, and no line is wrapped in JSON on the way.
  auto lines = std::make_shared<platform::LineSplitter>();
  auto batch = std::make_shared<std::string>();
  std::function<void(std::string_view)> keep = [batch](std::string_view line) {
    if (is_blank(line)) return;
    if (valid_utf8(line)) batch->append(line);
    else batch->append(lossy_utf8(line));
    batch->push_back('\n');
  };
  auto flush = [channel, batch] {
    if (batch->empty()) return;
    try {
      channel.send_lines(std::exchange(*batch, {}));
    } catch (...) {
      // The interface may have dropped the channel; the run goes on.
    }
  };
  std::function<void(std::string_view)> on_chunk = [lines, keep, flush](std::string_view chunk) {
    lines->feed(chunk, keep);
    flush();
  };
  (void)co_await pipe->read_chunks(proc->exit_fd(), kReaderGrace, std::move(on_chunk), kStreamPace);
  lines->finish(keep);
  flush();
  auto st = co_await platform::async_wait(*proc);
  settle(*end, channel, std::nullopt, exit_code_json(st), unregister);
}

}  // namespace

void Runs::stream_ended(std::uint32_t id) {
  std::lock_guard lock(mu_);
  streams_.erase(id);
}

asio::awaitable<std::expected<std::uint32_t, std::string>> Runs::start_stream(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    shell::Channel channel) {
  using Result = std::expected<std::uint32_t, std::string>;
  auto cli = find_claude_cli();
  if (!cli) co_return Result(std::unexpected(std::string(kNotInstalled)));
  auto spawned = platform::Process::spawn(prepared(*cli, args, cwd, extra_env));
  if (!spawned) co_return Result(std::unexpected(fmt::format("Claude Code non parte: {}", spawned.error())));
  auto proc = std::make_shared<platform::Process>(std::move(*spawned));

  auto end = std::make_shared<StreamEnd>();
  std::function<void(std::uint32_t)> unregister = [this](std::uint32_t id) { stream_ended(id); };
  asio::co_spawn(io_, stream_errors(proc, proc->take_stderr(), channel), asio::detached);
  asio::co_spawn(io_, stream_output(proc, proc->take_stdout(), channel, end, unregister), asio::detached);
  base::UniqueFd in = proc->take_stdin();

  // What the pipe takes now goes in at once. The rest is written on the runs' loop, and the start waits for
  // it suspended, at most kWriteWait: a failed write is still answered as such, and after the wait the start
  // answers anyway. A later failed write ends the process tree, and the run ends as any other.
  auto first = write_now(in.get(), input);
  if (!first) {
    in.reset();
    proc->kill_tree();
    settle(*end, channel, 0u, std::nullopt, unregister);
    co_return Result(std::unexpected(first.error()));
  }
  if (*first == input.size()) {
    in.reset();
  } else {
    auto writer = platform::ChildPipe::open(io_.get_executor(), std::move(in));
    platform::StartDelivery<std::optional<std::string>> start =
        [this, writer, proc, rest = input.substr(*first)](platform::Deliver<std::optional<std::string>> deliver) {
          asio::co_spawn(io_, write_rest(writer, rest, proc, std::move(deliver)), asio::detached);
          return std::function<void()>();
        };
    auto written = co_await platform::await_delivery<std::optional<std::string>>(std::move(start), kWriteWait);
    if (written && *written) {
      proc->kill_tree();
      settle(*end, channel, 0u, std::nullopt, unregister);
      co_return Result(std::unexpected(std::move(**written)));
    }
  }

  std::uint32_t id = take_id();
  {
    std::lock_guard lock(mu_);
    streams_[id] = proc;
  }
  settle(*end, channel, id, std::nullopt, unregister);
  co_return Result(id);
}

std::expected<void, std::string> Runs::stop(std::uint32_t id) {
  ProcPtr proc;
  {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return std::unexpected(std::string(kAlreadyEnded));
    proc = it->second;
  }
  // The entry stays: the run's output reader removes it once the process has ended.
  proc->kill_tree();
  return {};
}

void Runs::stop_streams() {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, proc] : streams_) ids.push_back(id);
  }
  for (auto id : ids) (void)stop(id);
}

bool Runs::stream_registered(std::uint32_t id) {
  std::lock_guard lock(mu_);
  return streams_.count(id) > 0;
}

boost::asio::awaitable<std::expected<std::uint32_t, std::string>> async_start_claude_stream(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    shell::Channel channel) {
  return runs().start_stream(std::move(args), std::move(cwd), std::move(input), std::move(extra_env),
                             std::move(channel));
}

std::expected<std::uint32_t, std::string> start_claude_stream(const std::vector<std::string>& args,
                                                              const std::filesystem::path& cwd,
                                                              const std::string& input, const EnvPairs& extra_env,
                                                              shell::Channel channel) {
  return platform::run_here(async_start_claude_stream(args, cwd, input, extra_env, std::move(channel)));
}

std::expected<void, std::string> stop_claude_run(std::uint32_t id) { return runs().stop(id); }
void stop_stream_runs() { runs().stop_streams(); }
bool stream_run_registered(std::uint32_t id) { return runs().stream_registered(id); }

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

boost::asio::awaitable<std::expected<std::string, std::string>> Runs::run_timed(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    std::chrono::milliseconds deadline) {
  using Result = std::expected<std::string, std::string>;
  auto cli = find_claude_cli();
  if (!cli) co_return Result(std::unexpected(std::string(kNotInstalled)));
  auto spawned = platform::Process::spawn(prepared(*cli, args, cwd, extra_env));
  if (!spawned) co_return Result(std::unexpected(fmt::format("Claude Code non parte: {}", spawned.error())));
  auto proc = std::make_shared<platform::Process>(std::move(*spawned));
  std::uint32_t id = take_id();
  {
    std::lock_guard lock(mu_);
    timed_[id] = proc;
  }
  auto ended = co_await run_to_end(proc, std::move(input), deadline);
  {
    std::lock_guard lock(mu_);
    timed_.erase(id);
  }
  std::optional<std::string> write_error;
  {
    std::lock_guard lock(ended->mu);
    write_error = ended->write_error;
  }
  if (write_error) co_return Result(std::unexpected(std::move(*write_error)));
  if (!ended->status) co_return Result(std::unexpected(std::string(kNoAnswerInTime)));
  if (ended->status->code && *ended->status->code == 0) co_return Result(lossy_utf8(ended->out.bytes));
  std::string line = last_line(lossy_utf8(ended->err.bytes));
  co_return Result(std::unexpected(is_blank(line) ? std::string(kNoAnswer) : line));
}

void Runs::stop_timed() {
  std::vector<ProcPtr> procs;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, proc] : timed_) procs.push_back(proc);
  }
  for (auto& p : procs) p->kill_tree();
}

std::size_t Runs::timed_count() {
  std::lock_guard lock(mu_);
  return timed_.size();
}

boost::asio::awaitable<std::expected<std::string, std::string>> async_run_claude_timed(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    std::chrono::milliseconds deadline) {
  return runs().run_timed(std::move(args), std::move(cwd), std::move(input), std::move(extra_env), deadline);
}

std::expected<std::string, std::string> run_claude_timed(const std::vector<std::string>& args,
                                                         const std::filesystem::path& cwd, const std::string& input,
                                                         const EnvPairs& extra_env,
                                                         std::chrono::milliseconds deadline) {
  return platform::run_here(async_run_claude_timed(args, cwd, input, extra_env, deadline));
}

void stop_timed_runs() { runs().stop_timed(); }
std::size_t timed_run_count() { return runs().timed_count(); }

void stop_all_claude_runs() {
  stop_stream_runs();
  stop_timed_runs();
}

// ---- short runs -------------------------------------------------------------------------------------

namespace {

// Starts `options` with one piped stream read to its end; the process's status and what was read, or why
// not: a failed start, or a missed deadline (the tree is then killed). Input that the process does not take
// (it closed its standard input early) fails no run: its end and its error output are the answer.
struct ShortResult {
  platform::ExitStatus status;
  std::string text;
  bool read_ok = true;
};

asio::awaitable<std::expected<ShortResult, ShortFailure>> run_short(platform::ProcessOptions options,
                                                                    bool read_stderr,
                                                                    std::chrono::milliseconds deadline,
                                                                    std::string input) {
  using Result = std::expected<ShortResult, ShortFailure>;
  options.in = input.empty() ? platform::Stdio::Null : platform::Stdio::Pipe;
  options.out = read_stderr ? platform::Stdio::Null : platform::Stdio::Pipe;
  options.err = read_stderr ? platform::Stdio::Pipe : platform::Stdio::Null;
  auto spawned = platform::Process::spawn(options);
  if (!spawned) co_return Result(std::unexpected(ShortFailure{ShortFailure::Why::Start, spawned.error()}));
  auto proc = std::make_shared<platform::Process>(std::move(*spawned));
  std::optional<std::string> to_write;
  if (!input.empty()) to_write = std::move(input);
  auto ended = co_await run_to_end(proc, std::move(to_write), deadline, false);
  if (!ended->status) co_return Result(std::unexpected(ShortFailure{ShortFailure::Why::Deadline, {}}));
  auto& read = read_stderr ? ended->err : ended->out;
  co_return Result(ShortResult{*ended->status, std::move(read.bytes), read.ok});
}

}  // namespace

std::string short_failure_text(const ShortFailure& failure) {
  if (failure.why == ShortFailure::Why::Start) return fmt::format("Claude Code non parte: {}", failure.text);
  return kNoAnswerTryAgain;
}

asio::awaitable<std::optional<std::string>> async_run_cli_stdout(platform::ProcessOptions options,
                                                                 std::chrono::milliseconds deadline) {
  auto r = co_await run_short(std::move(options), false, deadline, std::string());
  if (!r || !r->read_ok || !valid_utf8(r->text)) co_return std::nullopt;
  co_return std::move(r->text);
}

asio::awaitable<std::expected<std::pair<bool, std::string>, ShortFailure>> async_run_cli_checked(
    platform::ProcessOptions options, std::chrono::milliseconds deadline, std::string input) {
  using Result = std::expected<std::pair<bool, std::string>, ShortFailure>;
  auto r = co_await run_short(std::move(options), true, deadline, std::move(input));
  if (!r) co_return Result(std::unexpected(std::move(r.error())));
  co_return Result(std::make_pair(r->status.code && *r->status.code == 0, lossy_utf8(r->text)));
}

std::optional<std::string> run_cli_stdout(platform::ProcessOptions options, std::chrono::milliseconds deadline) {
  return platform::run_here(async_run_cli_stdout(std::move(options), deadline));
}

std::expected<std::pair<bool, std::string>, ShortFailure> run_cli_checked(platform::ProcessOptions options,
                                                                          std::chrono::milliseconds deadline,
                                                                          std::string_view input) {
  return platform::run_here(async_run_cli_checked(std::move(options), deadline, std::string(input)));
}

}  // namespace tavlo::claude
