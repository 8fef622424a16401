#include "preview/preview_runner.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/process_async.hpp"
#include "preview/project_store.hpp"
#include "preview/text.hpp"

namespace tavlo::preview {

namespace fs = std::filesystem;
using shell::json;

namespace {

struct PreviewEntry {
  std::optional<int> pid;  // the process of the step that runs now
  // Its process group, kept after the process itself was waited for while the readers still run: a
  // program it left behind may hold the output pipes, and a stop must still reach it. The group's id
  // stays taken while any member lives.
  std::optional<int> group;
  std::shared_ptr<std::atomic<bool>> stopped;
};

struct Registry {
  std::mutex mu;
  std::map<std::string, PreviewEntry> entries;
};

Registry& previews() {
  static Registry* r = new Registry;  // never destroyed: a run's end may come after static destruction
  return *r;
}

// Runs that have not ended yet, counted from their start until their last message is out.
std::atomic<std::size_t> live_runs{0};
struct LiveRun {
  LiveRun() { ++live_runs; }
  ~LiveRun() { --live_runs; }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;
};

struct Job {
  std::shared_ptr<LiveRun> live;
  std::string kind;
  fs::path folder;
  std::string key;
  std::string program;
  std::vector<std::string> args;
  shell::Channel events;
  std::shared_ptr<std::atomic<bool>> stopped;
};

bool present(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// Keys in ascending byte order, no white space: nlohmann's object keeps its keys sorted.
void send(const shell::Channel& ch, json message) { ch.send(json(message.dump())); }
void send_line(const shell::Channel& ch, std::string_view text) {
  send(ch, json{{"type", "line"}, {"text", std::string(text)}});
}

// The PATH of child programs, as the Claude Code runs get it: the application's own when it is valid
// UTF-8 (nothing puts extra folders in front of it); otherwise the inherited PATH stays as it is.
std::optional<std::string> child_path() {
  const char* p = std::getenv("PATH");
  if (!p || !valid_utf8(p)) return std::nullopt;
  return std::string(p);
}

// Runs through the shell so that a missing tool shows as the shell's own error line and exit code 127,
// the arguments passed as they are ("$0" "$@"), never parsed as a command line.
platform::ProcessOptions preview_command(const std::string& program, const std::vector<std::string>& args,
                                         const fs::path& folder) {
  platform::ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "exec \"$0\" \"$@\"", program};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.cwd = folder;
  if (auto p = child_path()) o.env_set["PATH"] = *p;
  o.env_set["FORCE_COLOR"] = "0";
  o.env_set["NO_COLOR"] = "1";
  o.in = platform::Stdio::Null;
  o.out = platform::Stdio::Pipe;
  o.err = platform::Stdio::Pipe;
  o.new_group = true;
  return o;
}

struct Stopped {};
struct Failed {
  std::string reason;
};
using SpawnResult = std::variant<platform::Process, Failed, Stopped>;

// Starts the step under the registry lock, so that a stop either kills exactly this process or keeps it
// from starting.
SpawnResult spawn_unless_stopped(const std::string& key, const platform::ProcessOptions& options) {
  auto& reg = previews();
  std::lock_guard lock(reg.mu);
  auto it = reg.entries.find(key);
  if (it == reg.entries.end() || it->second.stopped->load()) return Stopped{};
  auto p = platform::Process::spawn(options);
  if (!p) return Failed{p.error()};
  it->second.pid = p->pid();
  it->second.group = p->pid();
  return std::move(*p);
}

void remove_preview(const std::string& key) {
  auto& reg = previews();
  std::lock_guard lock(reg.mu);
  reg.entries.erase(key);
}

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The runs' waits have no deadline of their own (a server runs until it is stopped); each wait is made in
// rounds of this length.
constexpr std::chrono::hours kRound{24};

// Removes the run's entry once it has ended, or when its loop is gone before it could end: a later start of
// the same project must never find a run that no longer exists.
class EntryGuard {
 public:
  explicit EntryGuard(std::string key) : key_(std::move(key)) {}
  EntryGuard(const EntryGuard&) = delete;
  EntryGuard& operator=(const EntryGuard&) = delete;
  ~EntryGuard() { remove(); }
  void remove() {
    if (key_) remove_preview(*key_);
    key_.reset();
  }

 private:
  std::optional<std::string> key_;
};

// Waits, suspended, for the process to end without reaping it, forgets its id in the registry, then reaps
// it: the id is never signalled once it may belong to another process.
asio::awaitable<std::expected<platform::ExitStatus, std::string>> wait_and_forget(const std::string& key,
                                                                                  platform::Process& p) {
  for (;;) {
    const bool ended = co_await platform::async_until_ended(p, kRound);
    if (ended) break;
  }
  {
    auto& reg = previews();
    std::lock_guard lock(reg.mu);
    auto it = reg.entries.find(key);
    if (it != reg.entries.end() && it->second.pid == p.pid()) it->second.pid.reset();
  }
  co_return p.wait();
}

void kill_preview(PreviewEntry& entry) {
  entry.stopped->exchange(true);
  auto pid = entry.pid;
  entry.pid.reset();
  if (pid) {
    (void)platform::kill_process_tree(*pid);
  } else if (entry.group) {
    ::killpg(*entry.group, SIGKILL);
  }
}

// The step's readers have ended: nothing of its group is waited for any more.
void forget_group(const std::string& key, int group) {
  auto& reg = previews();
  std::lock_guard lock(reg.mu);
  auto it = reg.entries.find(key);
  if (it != reg.entries.end() && it->second.group == group) it->second.group.reset();
}

// Reads `fd` line by line until its end or a read error, suspended between chunks. A line that is not
// UTF-8 ends what the stream reports; the rest is still drained and dropped, since closing the pipe would
// kill the server with SIGPIPE at its next write. Once done, `readers` counts it.
asio::awaitable<void> read_output(base::UniqueFd fd, std::function<void(std::string_view)> on_line,
                                  std::shared_ptr<platform::WaitGroup> readers) {
  auto pipe = platform::ChildPipe::open(co_await asio::this_coro::executor, std::move(fd));
  auto reporting = std::make_shared<bool>(true);
  std::function<void(std::string_view)> each = [reporting, on_line](std::string_view line) {
    if (!*reporting) return;
    if (!valid_utf8(line)) {
      *reporting = false;
      return;
    }
    on_line(line);
  };
  // No grace after the process's end: a program it left behind keeps the run going until a stop.
  (void)co_await pipe->read_lines(-1, 0ms, std::move(each));
  readers->done();
}

// Reads both output streams of `p` on the caller's executor; the group that counts them.
asio::awaitable<std::shared_ptr<platform::WaitGroup>> read_outputs(platform::Process& p,
                                                                   std::function<void(std::string_view)> on_line) {
  auto ex = co_await asio::this_coro::executor;
  auto readers = std::make_shared<platform::WaitGroup>(2);
  base::UniqueFd streams[] = {p.take_stdout(), p.take_stderr()};
  for (auto& fd : streams) {
    if (fd)
      asio::co_spawn(ex, read_output(std::move(fd), on_line, readers), asio::detached);
    else
      readers->done();
  }
  co_return readers;
}

asio::awaitable<void> readers_end(std::shared_ptr<platform::WaitGroup> readers) {
  for (;;) {
    const bool all = co_await readers->wait(kRound);
    if (all) break;
  }
}

asio::awaitable<bool> run_install_step(const Job& job) {
  send(job.events, json{{"type", "step"}, {"step", "install"}});
  auto r = spawn_unless_stopped(job.key, preview_command(package_manager(job.folder), {"install"}, job.folder));
  if (std::holds_alternative<Stopped>(r)) co_return false;
  if (auto* f = std::get_if<Failed>(&r)) {
    send_line(job.events, f->reason);
    co_return false;
  }
  auto& p = std::get<platform::Process>(r);
  std::function<void(std::string_view)> on_line = [ch = job.events](std::string_view l) { send_line(ch, l); };
  auto readers = co_await read_outputs(p, std::move(on_line));
  auto status = co_await wait_and_forget(job.key, p);
  co_await readers_end(readers);
  forget_group(job.key, p.pid());
  co_return status && status->code && *status->code == 0;
}

asio::awaitable<void> preview_runner(Job job) {
  EntryGuard entry(job.key);
  if (job.kind == "node" && !present(job.folder / "node_modules")) {
    const bool installed = co_await run_install_step(job);
    if (!installed) {
      entry.remove();
      bool stopped = job.stopped->load();
      send(job.events, json{{"type", "exit"}, {"code", stopped ? json(nullptr) : json(1)}, {"step", "install"},
                            {"stopped", stopped}});
      co_return;
    }
  }
  if (job.stopped->load()) {
    entry.remove();
    send(job.events, json{{"type", "exit"}, {"code", nullptr}, {"stopped", true}});
    co_return;
  }
  send(job.events, json{{"type", "step"}, {"step", "dev"}});
  auto r = spawn_unless_stopped(job.key, preview_command(job.program, job.args, job.folder));
  if (std::holds_alternative<Stopped>(r)) {
    entry.remove();
    send(job.events, json{{"type", "exit"}, {"code", nullptr}, {"stopped", true}});
    co_return;
  }
  if (auto* f = std::get_if<Failed>(&r)) {
    entry.remove();
    send_line(job.events, f->reason);
    send(job.events, json{{"type", "exit"}, {"code", 127}});
    co_return;
  }
  auto& p = std::get<platform::Process>(r);
  auto url_sent = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::string_view)> on_line = [url_sent, ch = job.events](std::string_view line) {
    if (!url_sent->load()) {
      if (auto url = find_local_url(line)) {
        // Set before sending, so the two streams never both report an address.
        if (!url_sent->exchange(true)) send(ch, json{{"type", "url"}, {"url", *url}});
      }
    }
    send_line(ch, line);
  };
  auto readers = co_await read_outputs(p, std::move(on_line));
  auto status = co_await wait_and_forget(job.key, p);
  co_await readers_end(readers);
  forget_group(job.key, p.pid());
  entry.remove();
  json code = nullptr;
  if (status) {
    if (status->code) code = static_cast<std::int32_t>(*status->code);
    else if (status->signal) code = 128 + status->signal;
  }
  send(job.events, json{{"type", "exit"}, {"code", code}, {"stopped", job.stopped->load()}});
}

bool store_ok(std::string_view store) {
  if (store.size() <= kStoreSuffix.size() || !store.ends_with(kStoreSuffix)) return false;
  for (char c : store)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  return true;
}

}  // namespace

std::string package_manager(const fs::path& folder) {
  if (present(folder / "pnpm-lock.yaml")) return "pnpm";
  if (present(folder / "yarn.lock")) return "yarn";
  if (present(folder / "bun.lockb")) return "bun";
  if (present(folder / "bun.lock")) return "bun";
  return "npm";
}

std::optional<std::string> find_local_url(std::string_view line) {
  // Terminal escape sequences out: ESC and everything up to and including the next ASCII letter.
  std::string clean;
  clean.reserve(line.size());
  bool in_escape = false;
  for (char c : line) {
    if (in_escape) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) in_escape = false;
      continue;
    }
    if (c == '\x1b') {
      in_escape = true;
      continue;
    }
    clean += c;
  }
  std::size_t at = std::string::npos;
  for (std::string_view prefix : {"http://localhost:", "http://127.0.0.1:", "http://[::1]:"}) {
    at = clean.find(prefix);
    if (at != std::string::npos) break;
  }
  if (at == std::string::npos) return std::nullopt;
  std::string_view s(clean);
  bool utf8 = valid_utf8(s);
  std::size_t end = at, i = at;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = utf8 ? next_code_point(s, i) : static_cast<unsigned char>(s[i++]);
    if (is_unicode_space(c) || c == U'"' || c == U'\'' || c == U')') {
      end = start;
      break;
    }
    end = i;
  }
  std::string url(s.substr(at, end - at));
  while (!url.empty() && (url.back() == '.' || url.back() == ',')) url.pop_back();
  return url;
}

std::expected<void, std::string> preview_start(cmd::Call& call, std::string path, std::string kind,
                                               std::optional<std::string> store, shell::Channel events) {
  auto folder = check_project_path(path);
  if (!folder) return std::unexpected(folder.error());
  Job job;
  job.kind = kind;
  job.folder = *folder;
  job.key = path;
  job.events = std::move(events);
  if (kind == "node") {
    if (!present(*folder / "package.json"))
      return std::unexpected("il progetto non ha ancora un package.json: fai partire prima il build");
    job.program = package_manager(*folder);
    job.args = {"run", "dev"};
  } else if (kind == "shopify") {
    if (!store || !store_ok(*store)) return std::unexpected(fmt::format("serve il dominio {} del negozio", kStoreSuffix));
    job.program = "shopify";
    job.args = {"theme", "dev", "--store", *store};
  } else {
    return std::unexpected(fmt::format("anteprima non prevista: {}", kind));
  }
  job.stopped = std::make_shared<std::atomic<bool>>(false);
  job.live = std::make_shared<LiveRun>();
  auto& reg = previews();
  {
    std::lock_guard lock(reg.mu);
    if (reg.entries.contains(path)) return std::unexpected("l'anteprima è già avviata");
    reg.entries.emplace(path, PreviewEntry{std::nullopt, std::nullopt, job.stopped});
  }
  // The run goes on as coroutines on the runtime: its readers and its waits suspend, holding no thread.
  try {
    asio::co_spawn(call.app.runtime(), preview_runner(std::move(job)), asio::detached);
  } catch (const std::exception& e) {
    remove_preview(path);
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::expected<void, std::string> preview_stop(cmd::Call&, std::string path) {
  auto& reg = previews();
  std::lock_guard lock(reg.mu);
  auto it = reg.entries.find(path);
  if (it != reg.entries.end()) kill_preview(it->second);
  return {};
}

std::size_t preview_runs() { return live_runs.load(); }

void stop_all_previews() {
  auto& reg = previews();
  std::lock_guard lock(reg.mu);
  for (auto& [_, entry] : reg.entries) kill_preview(entry);
}

}  // namespace tavlo::preview
