/*
 * Runs the engine as a child process and keeps its record in `state.engine`. Starts and stops
 * queue on `start_lock`, while `slot_lock` guards the record itself for short reads and writes and
 * is never held across a co_await. A start makes a token, hands it to the child through its
 * environment and reads the child's output for the ready line. Port, token and process are stored
 * together once that line has come, so engine_connection never sees a half-started engine.
 */
#include "archivio/engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "platform/folders.hpp"
#include "archivio/folders.hpp"
#include "claude/text.hpp"
#include "platform/await.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

namespace {

// Reads the engine's standard output on the loop: it hands the port of the ready line to the start that
// waits for it, then reads the rest and throws it away, so the engine never blocks on a full pipe. It
// ends when the engine closes its output.
struct OutputReader : std::enable_shared_from_this<OutputReader> {
  OutputReader(boost::asio::io_context& io, int fd)
      : strand(boost::asio::make_strand(io)), pipe(strand, fd) {}
  // Declared before `pipe`, which is built from it: members are initialised in declaration order.
  // Every handler runs on this strand, so the fields below need no lock.
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::posix::stream_descriptor pipe;
  std::array<char, 8192> buf{};
  std::string pending;
  platform::Deliver<std::optional<std::uint16_t>> ready;  // until the ready line came

  // Keeps one read outstanding, so a single `buf` is enough. The handler's shared pointer keeps
  // the reader alive after start_engine has returned.
  void next() {
    pipe.async_read_some(boost::asio::buffer(buf), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                                std::size_t n) {
      if (ec) {
        // The output ended before a ready line: the waiting start gets none now instead of sitting
        // out its full time. The exchange empties `ready` first, so it is delivered once.
        if (self->ready) std::exchange(self->ready, nullptr)(std::nullopt);
        return;  // the descriptor closes with the last reference
      }
      if (self->ready) self->take(n);
      self->next();
    });
  }
  // A read can stop inside a line or carry several. If `{"event":"ready",` comes first and
  // `"port":5000}` with its newline second, the first call only stores its bytes and the second
  // completes the line and delivers 5000.
  void take(std::size_t n) {
    pending.append(buf.data(), n);
    std::size_t nl;
    while (ready && (nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (auto port = ready_port(line)) std::exchange(ready, nullptr)(port);
    }
    if (!ready) pending.clear();
  }
};

// Kills the process and waits for its end without holding the thread, at most `within`.
boost::asio::awaitable<void> end_process(std::shared_ptr<platform::Process> child, std::chrono::milliseconds within) {
  child->kill();
  // The wait's result is not needed, since try_wait is called below whether the process ended in
  // time or not.
  if (child->exit_fd() >= 0 && !child->reaped()) {
    const bool ended = co_await platform::await_readable(child->exit_fd(), within);
    (void)ended;
  }
  (void)child->try_wait();
}

// Gives the last line that is not blank: "a\nboom\r\n\n" yields "boom". A log that is missing,
// blank or not UTF-8 yields the fallback text.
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

// Parsing runs without exceptions: malformed JSON becomes a discarded value, which is not an
// object and so gives none.
std::optional<std::uint16_t> ready_port(std::string_view line) {
  if (!claude::valid_utf8(line)) return std::nullopt;
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto ev = j.find("event");
  auto port = j.find("port");
  if (ev == j.end() || !ev->is_string() || *ev != "ready" || port == j.end()) return std::nullopt;
  if (!port->is_number_integer() || port->is_number_float()) return std::nullopt;
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each kind
  // is checked in its own type. The check must precede the cast, which would turn 65536 into 0.
  if (port->is_number_unsigned()) {
    auto v = port->get<std::uint64_t>();
    if (v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
  }
  auto v = port->get<std::int64_t>();
  if (v < 0 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// An empty result means the random source failed, and the caller must check for it. Otherwise each
// byte gives two digits: 0xA7 becomes "a7".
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

// Any language other than "en" becomes "it". The marker files are read at the call, so a changed
// marker reaches the engine at its next start.
std::vector<std::string> engine_args(const fs::path& archivio, const fs::path& engine_folder,
                                     const std::string& language) {
  fs::path data = archivio / "data";
  std::vector<std::string> args = {"serve",    "--language", language == "en" ? "en" : "it", "--data", data.string(),
                                   "--runtime", engine_folder.string(), "--models", (archivio / "models").string()};
  if (audio_ready(archivio)) args.insert(args.end(), {"--audio", (archivio / "audio").string()});
  // Needs both an installed model and the "on" marker. The value is a bare file name, not a path.
  if (auto model = local_model(archivio); model && regular_file(archivio / "local" / "on"))
    args.insert(args.end(), {"--chat-model", *model});
  if (regular_file(data / "sync-on")) args.insert(args.end(), {"--sync", (data / "sync").string()});
  return args;
}

boost::asio::awaitable<std::expected<void, std::string>> start_engine(Archivio& state, boost::asio::io_context& io,
                                                                    fs::path archivio, std::string language) {
  // A second start waits for the first (without a thread) and then finds its engine running.
  auto turn = co_await state.start_lock.take(state.waits.engine_ready + std::chrono::seconds(30));
  if (!turn) co_return std::unexpected(std::string("Il motore dell'Archivio non risponde: un altro avvio è in corso"));
  // Asked only once the turn is held; asked earlier, two starts could both find no engine and both
  // spawn one.
  if (engine_running(state)) co_return std::expected<void, std::string>{};
  auto installed = engine_exe(archivio);
  if (!installed) co_return std::unexpected(std::string("Il motore dell'Archivio non è installato"));
  fs::path data = archivio / "data";
  std::error_code ec;
  if (auto made = platform::make_private_folder(data); !made) co_return std::unexpected(made.error());
  fs::path log = data / "engine.log";
  // Truncating drops the previous run's text, so a failure message below quotes this run's log.
  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_fd < 0) co_return std::unexpected(std::string(std::strerror(errno)));
  ::fchmod(log_fd, 0600);  // a log an older run left readable to others
  ::close(log_fd);
  std::string token = new_token();
  if (token.empty()) co_return std::unexpected(std::string("Il motore dell'Archivio non parte: no random source"));

  platform::ProcessOptions o;
  o.program = installed->folder / kEngineProgram;
  o.args = engine_args(archivio, installed->folder, language);
  // Set in the environment, not in the arguments, which other local users can commonly see in the
  // process list.
  o.env_set["TAVLO_ARCHIVIO_TOKEN"] = token;
  o.in = platform::Stdio::Pipe;
  o.out = platform::Stdio::Pipe;
  o.err_file = log;
  auto spawned = platform::Process::spawn(o);
  if (!spawned) co_return std::unexpected("Il motore dell'Archivio non parte: " + spawned.error());
  auto child = std::make_shared<platform::Process>(std::move(*spawned));

  // `release` gives the descriptor up to the reader, whose `pipe` closes it.
  auto reader = std::make_shared<OutputReader>(io, child->take_stdout().release());
  platform::StartDelivery<std::optional<std::uint16_t>> listen =
      [reader](platform::Deliver<std::optional<std::uint16_t>> deliver) -> std::function<void()> {
    // Posted so that `ready` is set and the first read begun on the strand where the handlers run.
    boost::asio::post(reader->strand, [reader, deliver = std::move(deliver)]() mutable {
      reader->ready = std::move(deliver);
      reader->next();
    });
    return {};  // the reader goes on draining; killing the engine ends it
  };
  auto port = co_await platform::await_delivery<std::optional<std::uint16_t>>(std::move(listen), state.waits.engine_ready);
  // The outer optional is empty when no answer came in time, the inner one when the output ended
  // without a ready line. The child is not in the slot yet, so stop_engine could not find it and
  // it has to be ended here.
  if (!port || !*port) {
    co_await end_process(child, state.waits.engine_exit);
    co_return std::unexpected("Il motore dell'Archivio non risponde: " + last_log_line(log));
  }
  std::lock_guard g(state.slot_lock);
  state.engine = Engine{**port, token, child->pid(), child};
  co_return std::expected<void, std::string>{};
}

// Asks the process itself and empties the slot when it has ended, so this check can change the
// state. Afterwards engine_connection reports the engine as off instead of giving a dead port.
bool engine_running(Archivio& state) {
  std::lock_guard g(state.slot_lock);
  if (!state.engine) return false;
  if (!state.engine->child || state.engine->child->try_wait()) {
    state.engine.reset();
    return false;
  }
  return true;
}

boost::asio::awaitable<void> stop_engine(Archivio& state) {
  // A start under way is let finish first, so that the engine it starts is the one stopped here: a
  // removal or a switch never leaves an engine running behind it.
  auto turn = co_await state.start_lock.take(state.waits.engine_ready + std::chrono::seconds(30));
  std::optional<Engine> engine;
  {
    std::lock_guard g(state.slot_lock);
    // Moving from an optional leaves it engaged, hence the reset that follows. Taking the engine
    // out under the lock lets the wait for its end run without holding it.
    engine = std::move(state.engine);
    state.engine.reset();
  }
  if (engine && engine->child) co_await end_process(engine->child, state.waits.engine_exit);
}

// Returns copies made under the lock, which stay valid if the engine is stopped meanwhile. It
// reads the slot only and does not ask whether the process still lives.
std::expected<Connection, std::string> engine_connection(Archivio& state) {
  std::lock_guard g(state.slot_lock);
  if (!state.engine) return std::unexpected(std::string(kEngineOff));
  return Connection{state.engine->port, state.engine->token};
}

}  // namespace tavlo::archivio
