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
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "platform/process.hpp"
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
  static Registry* r = new Registry;  // never destroyed: preview threads may outlive static destruction
  return *r;
}

struct Job {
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

// Waits for the process to end without reaping it, forgets its id in the registry, then reaps it: the
// id is never signalled once it may belong to another process.
std::expected<platform::ExitStatus, std::string> wait_and_forget(const std::string& key, platform::Process& p) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(p.pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    auto& reg = previews();
    std::lock_guard lock(reg.mu);
    auto it = reg.entries.find(key);
    if (it != reg.entries.end() && it->second.pid == p.pid()) it->second.pid.reset();
  }
  return p.wait();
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

// Reads `fd` line by line (an 8 KiB buffer) until its end or a read error. A line that is not UTF-8 ends
// what the stream reports; the rest is still drained and dropped, since closing the pipe would kill the
// server with SIGPIPE at its next write.
template <class OnLine>
void read_output(int fd, OnLine&& on_line) {
  char buf[8192];
  std::string line;
  bool reporting = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!reporting) continue;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, nl));
      chunk.remove_prefix(nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!valid_utf8(line)) {
        reporting = false;
        line.clear();
        break;
      }
      on_line(std::string_view(line));
      line.clear();
    }
  }
  if (reporting && !line.empty() && valid_utf8(line)) on_line(std::string_view(line));
  ::close(fd);
}

bool run_install_step(const Job& job) {
  send(job.events, json{{"type", "step"}, {"step", "install"}});
  auto r = spawn_unless_stopped(job.key, preview_command(package_manager(job.folder), {"install"}, job.folder));
  if (std::holds_alternative<Stopped>(r)) return false;
  if (auto* f = std::get_if<Failed>(&r)) {
    send_line(job.events, f->reason);
    return false;
  }
  auto& p = std::get<platform::Process>(r);
  int err = p.take_stderr().release();
  int out = p.take_stdout().release();
  if (err >= 0) {
    try {
      std::thread([err, ch = job.events] { read_output(err, [&](std::string_view l) { send_line(ch, l); }); })
          .detach();
    } catch (...) {
      ::close(err);
    }
  }
  if (out >= 0) read_output(out, [&](std::string_view l) { send_line(job.events, l); });
  auto status = wait_and_forget(job.key, p);
  forget_group(job.key, p.pid());
  return status && status->code && *status->code == 0;
}

void preview_runner(Job job) {
  if (job.kind == "node" && !present(job.folder / "node_modules")) {
    if (!run_install_step(job)) {
      remove_preview(job.key);
      bool stopped = job.stopped->load();
      send(job.events, json{{"type", "exit"}, {"code", stopped ? json(nullptr) : json(1)}, {"step", "install"},
                            {"stopped", stopped}});
      return;
    }
  }
  if (job.stopped->load()) {
    remove_preview(job.key);
    send(job.events, json{{"type", "exit"}, {"code", nullptr}, {"stopped", true}});
    return;
  }
  send(job.events, json{{"type", "step"}, {"step", "dev"}});
  auto r = spawn_unless_stopped(job.key, preview_command(job.program, job.args, job.folder));
  if (std::holds_alternative<Stopped>(r)) {
    remove_preview(job.key);
    send(job.events, json{{"type", "exit"}, {"code", nullptr}, {"stopped", true}});
    return;
  }
  if (auto* f = std::get_if<Failed>(&r)) {
    remove_preview(job.key);
    send_line(job.events, f->reason);
    send(job.events, json{{"type", "exit"}, {"code", 127}});
    return;
  }
  auto& p = std::get<platform::Process>(r);
  auto url_sent = std::make_shared<std::atomic<bool>>(false);
  auto reader = [url_sent, ch = job.events](int fd) {
    read_output(fd, [&](std::string_view line) {
      if (!url_sent->load()) {
        if (auto url = find_local_url(line)) {
          // Set before sending, so the two streams never both report an address.
          if (!url_sent->exchange(true)) send(ch, json{{"type", "url"}, {"url", *url}});
        }
      }
      send_line(ch, line);
    });
  };
  std::vector<std::thread> readers;
  for (int fd : {p.take_stdout().release(), p.take_stderr().release()}) {
    if (fd < 0) continue;
    try {
      readers.emplace_back(reader, fd);
    } catch (...) {
      ::close(fd);
    }
  }
  auto status = wait_and_forget(job.key, p);
  for (auto& t : readers) t.join();
  forget_group(job.key, p.pid());
  remove_preview(job.key);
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

std::expected<void, std::string> preview_start(cmd::Call&, std::string path, std::string kind,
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
  auto& reg = previews();
  {
    std::lock_guard lock(reg.mu);
    if (reg.entries.contains(path)) return std::unexpected("l'anteprima è già avviata");
    reg.entries.emplace(path, PreviewEntry{std::nullopt, std::nullopt, job.stopped});
  }
  try {
    std::thread(preview_runner, std::move(job)).detach();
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

void stop_all_previews() {
  auto& reg = previews();
  std::lock_guard lock(reg.mu);
  for (auto& [_, entry] : reg.entries) kill_preview(entry);
}

}  // namespace tavlo::preview
