#include "archivio/engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "archivio/folders.hpp"
#include "claude/text.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

namespace {

// Releases the start lock on every return.
struct StartLockHeld {
  explicit StartLockHeld(std::binary_semaphore& s) : s_(s) { s_.acquire(); }
  ~StartLockHeld() { s_.release(); }
  std::binary_semaphore& s_;
};

bool regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Reads the rest of the engine's standard output and throws it away, so the engine never blocks on a
// full pipe; ends when the engine closes it.
void drain(boost::asio::io_context& io, int fd) {
  auto sd = std::make_shared<boost::asio::posix::stream_descriptor>(io, fd);
  auto buf = std::make_shared<std::array<char, 8192>>();
  auto step = std::make_shared<std::function<void()>>();
  *step = [sd, buf, step] {
    sd->async_read_some(boost::asio::buffer(*buf), [sd, buf, step](const boost::system::error_code& ec, std::size_t) {
      if (ec) {
        *step = nullptr;  // breaks the cycle; the descriptor closes with the last reference
        return;
      }
      (*step)();
    });
  };
  (*step)();
}

// Waits for the ready line on `fd` until the deadline; none when the output ends first or time runs out.
std::optional<std::uint16_t> wait_ready(int fd, int exit_fd, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  std::string pending;
  bool exited = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    // After the process has ended, what it wrote is still read; its pipe then ends.
    int n = ::poll(fds, exited || exit_fd < 0 ? 1 : 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    if (!exited && exit_fd >= 0 && (fds[1].revents & POLLIN)) exited = true;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[8192];
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending.append(buf, static_cast<std::size_t>(got));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (auto port = ready_port(line)) return port;
    }
  }
}

std::string last_log_line(const fs::path& log) {
  auto text = read_text(log);
  std::string detail;
  if (text) {
    std::size_t start = 0;
    while (start <= text->size()) {
      auto nl = text->find('\n', start);
      std::string line = text->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!trim(line).empty()) detail = line;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  return detail.empty() ? "nessun dettaglio" : detail;
}

}  // namespace

std::optional<std::uint16_t> ready_port(std::string_view line) {
  if (!claude::valid_utf8(line)) return std::nullopt;
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto ev = j.find("event");
  auto port = j.find("port");
  if (ev == j.end() || !ev->is_string() || *ev != "ready" || port == j.end()) return std::nullopt;
  if (!port->is_number_integer() || port->is_number_float()) return std::nullopt;
  if (port->is_number_unsigned()) {
    auto v = port->get<std::uint64_t>();
    if (v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
  }
  auto v = port->get<std::int64_t>();
  if (v < 0 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::string new_token() {
  unsigned char raw[24];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::vector<std::string> engine_args(const fs::path& archivio, const fs::path& engine_folder,
                                     const std::string& language) {
  fs::path data = archivio / "data";
  std::vector<std::string> args = {"serve",    "--language", language == "en" ? "en" : "it", "--data", data.string(),
                                   "--runtime", engine_folder.string(), "--models", (archivio / "models").string()};
  if (audio_ready(archivio)) args.insert(args.end(), {"--audio", (archivio / "audio").string()});
  if (auto model = local_model(archivio); model && regular(archivio / "local" / "on"))
    args.insert(args.end(), {"--chat-model", *model});
  if (regular(data / "sync-on")) args.insert(args.end(), {"--sync", (data / "sync").string()});
  return args;
}

std::expected<void, std::string> start_engine(Archivio& state, boost::asio::io_context& io, const fs::path& archivio,
                                              const std::string& language, std::chrono::milliseconds ready_within) {
  StartLockHeld held(state.start_lock);
  if (engine_running(state)) return {};
  auto installed = engine_exe(archivio);
  if (!installed) return std::unexpected(std::string("Il motore dell'Archivio non è installato"));
  fs::path data = archivio / "data";
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path log = data / "engine.log";
  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log_fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  ::close(log_fd);
  std::string token = new_token();
  if (token.empty()) return std::unexpected(std::string("Il motore dell'Archivio non parte: no random source"));

  platform::ProcessOptions o;
  o.program = installed->folder / kEngineProgram;
  o.args = engine_args(archivio, installed->folder, language);
  o.env_set["TAVLO_ARCHIVIO_TOKEN"] = token;
  o.in = platform::Stdio::Pipe;
  o.out = platform::Stdio::Pipe;
  o.err_file = log;
  auto spawned = platform::Process::spawn(o);
  if (!spawned) return std::unexpected("Il motore dell'Archivio non parte: " + spawned.error());
  auto child = std::make_shared<platform::Process>(std::move(*spawned));

  auto port = wait_ready(child->stdout_fd(), child->exit_fd(), ready_within);
  if (!port) {
    child->kill();
    child->wait();
    return std::unexpected("Il motore dell'Archivio non risponde: " + last_log_line(log));
  }
  drain(io, child->take_stdout());
  std::lock_guard g(state.slot_lock);
  state.engine = Engine{*port, token, child->pid(), child};
  return {};
}

bool engine_running(Archivio& state) {
  std::lock_guard g(state.slot_lock);
  if (!state.engine) return false;
  if (!state.engine->child || state.engine->child->try_wait()) {
    state.engine.reset();
    return false;
  }
  return true;
}

void stop_engine(Archivio& state) {
  std::lock_guard g(state.slot_lock);
  if (!state.engine) return;
  auto engine = std::move(*state.engine);
  state.engine.reset();
  if (engine.child) {
    engine.child->kill();
    engine.child->wait();
  }
}

std::expected<Connection, std::string> engine_connection(Archivio& state) {
  std::lock_guard g(state.slot_lock);
  if (!state.engine) return std::unexpected(std::string(kEngineOff));
  return Connection{state.engine->port, state.engine->token};
}

}  // namespace tavlo::archivio
