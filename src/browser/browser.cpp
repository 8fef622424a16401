/*
 * Starts a Chromium browser on a profile folder, finds its debugging port and drives it over the
 * DevTools protocol. async_launch_browser is the main path: it spawns the process, polls
 * DevToolsActivePort, connects, puts connection and process into a ReviewSession and attaches to a
 * page, whose session id the later page calls carry. The session id and the process have separate
 * mutexes, so a slow reap doesn't hold up calls. Most blocking functions run their coroutine twins
 * through run_here. profile_browser_roots stands apart and finds browsers on a profile through
 * /proc.
 */
#include "browser/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "shell/chromium/browser_process.hpp"
#include "shell/chromium/profile.hpp"
#include "devtools/websocket_transport.hpp"

namespace tavlo::browser {
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// Returned by async_launch_browser when another browser holds the profile; it asks the user to
// close the review window and try again.
constexpr const char* kWindowOpen =
    "La finestra della revisione è ancora aperta. Chiudila e riprova: la revisione ne ha bisogno.";

using base::read_file;

std::string_view trim(std::string_view s) { return base::trim_ascii(s); }

// "hostname-pid" of the profile's SingletonLock link, when it names a running process.
bool profile_held_by_other(const fs::path& profile, int child) {
  std::error_code ec;
  auto target = fs::read_symlink(profile / "SingletonLock", ec);
  if (ec) return false;
  auto text = target.string();
  // The last dash is the separator, as a host name may contain dashes: "my-host-1234" gives pid
  // 1234.
  auto dash = text.rfind('-');
  if (dash == std::string::npos) return false;
  int pid = 0;
  auto tail = std::string_view(text).substr(dash + 1);
  auto [p, e] = std::from_chars(tail.data(), tail.data() + tail.size(), pid);
  // The launched browser itself (child) doesn't count as another holder, and a target with
  // anything but digits after the dash is ignored.
  if (e != std::errc() || p != tail.data() + tail.size() || pid <= 0 || pid == child) return false;
  // Signal 0 sends nothing and only tests for the process; EPERM means that it exists but may not
  // be signalled.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

// ---- discovery --------------------------------------------------------------------------------------

json browser_status_value(const devtools::BrowserSearch& search) {
  auto found = devtools::find_browser(search);
  return json{{"name", found ? json(found->name) : json()}};
}

// ---- start ------------------------------------------------------------------------------------------

std::optional<std::pair<std::uint16_t, std::string>> read_devtools_port(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // A file with its second line still to come ends here; async_launch_browser reads it again on
  // its next round.
  if (lines.size() < 2) return std::nullopt;
  auto port_text = trim(lines[0]);
  if (!port_text.empty() && port_text.front() == '+') port_text.remove_prefix(1);
  if (port_text.empty()) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + unsigned(c - '0');
    // Tested after each digit, so port can't overflow however long the line is.
    if (port > 65535) return std::nullopt;
  }
  auto path = trim(lines[1]);
  if (path.substr(0, 18) != "/devtools/browser/") return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(port), std::string(path)};
}

// Also starts the browser: the folder must exist and quiet_profile must have run on it before the
// process opens it. The caller's switches follow the fixed ones, and start_address goes last. The
// standard streams are null, so the browser doesn't share this program's.
std::expected<platform::Process, std::string> prepare_browser_profile(const fs::path& executable,
                                                                      const fs::path& profile,
                                                                      const std::vector<std::string>& extra,
                                                                      const std::string& start_address) {
  std::error_code ec;
  fs::create_directories(profile, ec);
  if (ec) return std::unexpected("Can't prepare the browser profile: " + ec.message());
  shell::chromium::quiet_profile(profile);
  platform::ProcessOptions o;
  o.program = executable;
  o.args = {"--user-data-dir=" + profile.string(), "--no-first-run", "--no-default-browser-check"};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.args.push_back(start_address);
  o.in = o.out = o.err = platform::Stdio::Null;
  auto p = platform::Process::spawn(o);
  if (!p) return std::unexpected("Couldn't start the browser: " + p.error());
  return std::move(*p);
}

std::vector<std::string> page_target_ids(const json& targets) {
  std::vector<std::string> ids;
  if (!targets.is_array()) return ids;
  // Entries of another type or without a string targetId are skipped, so an odd reply gives fewer
  // ids, not an exception.
  for (const auto& t : targets) {
    if (!t.is_object()) continue;
    auto type = t.find("type");
    auto id = t.find("targetId");
    if (type != t.end() && type->is_string() && *type == "page" && id != t.end() && id->is_string())
      ids.push_back(id->get<std::string>());
  }
  return ids;
}

// ---- a running browser ------------------------------------------------------------------------------

ReviewSession::ReviewSession(std::unique_ptr<devtools::Transport> transport, platform::Process process,
                             std::function<void(json)> on_event)
    : process_(std::move(process)) {
  devtools::ClientOptions options;
  options.closed_text = devtools::kBrowserClosed;
  options.refused_text = "The browser refused.";
  options.null_without_result = true;
  client_ = std::make_unique<devtools::Client>(std::move(transport), std::move(options));
  if (on_event) {
    // Both callbacks share one handler, so any state inside on_event is common to them. The end of
    // the connection reaches it as one more event, {"method": "closed"}.
    auto handler = std::make_shared<std::function<void(json)>>(std::move(on_event));
    client_->on_message([handler](const json& m) { (*handler)(m); });
    client_->on_closed([handler] { (*handler)(json{{"method", "closed"}}); });
  }
}

// The client goes first, whatever the order of the members, while the process and the mutexes
// still exist.
ReviewSession::~ReviewSession() { client_.reset(); }

// The result has two layers: none means no answer within wait, while an inner error carries the
// message of a failed call. The client is used through a plain pointer across the suspension, so
// the session must outlive the call.
asio::awaitable<std::optional<std::expected<json, std::string>>> ReviewSession::async_call_for(
    std::string method, json params, bool page, std::chrono::milliseconds wait) {
  std::optional<std::string> session;
  if (page) session = session_target();
  devtools::Client* client = client_.get();
  // Shared because the id is known only once send_call returns, while the cancelling function
  // reads it later, when start may be gone.
  auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
  platform::StartDelivery<std::expected<json, devtools::CallError>> start =
      [&](platform::Deliver<std::expected<json, devtools::CallError>> deliver) {
        id->store(client->send_call(method, std::move(params), std::move(session), std::move(deliver)));
        // The pending entry goes with the wait: a late reply finds none and is discarded.
        return std::function<void()>([client, id] { client->forget(id->load()); });
      };
  auto r = co_await platform::await_delivery<std::expected<json, devtools::CallError>>(std::move(start), wait);
  if (!r) co_return std::nullopt;
  if (!*r) co_return std::expected<json, std::string>(std::unexpected(std::move(r->error().message)));
  co_return std::expected<json, std::string>(std::move(**r));
}

asio::awaitable<std::expected<json, std::string>> ReviewSession::async_call(std::string method, json params,
                                                                             bool page,
                                                                             std::chrono::milliseconds deadline) {
  // Copied before method is moved away, as the timeout text needs it.
  std::string name = method;
  auto r = co_await async_call_for(std::move(method), std::move(params), page, deadline);
  if (!r) co_return std::unexpected(fmt::format("The browser didn't answer {} within 30 seconds.", name));
  co_return std::move(*r);
}

// Holds the calling thread until the answer or the deadline; coroutines should await async_call
// instead.
std::expected<json, std::string> ReviewSession::call(const std::string& method, json params, bool page,
                                                     std::chrono::milliseconds deadline) {
  return platform::run_here(async_call(method, std::move(params), page, deadline));
}

std::optional<std::expected<json, std::string>> ReviewSession::call_for(const std::string& method, json params,
                                                                        bool page, std::chrono::milliseconds wait) {
  return platform::run_here(async_call_for(method, std::move(params), page, wait));
}

void ReviewSession::set_session_target(std::string id) {
  std::lock_guard lock(session_mu_);
  session_id_ = std::move(id);
}

std::string ReviewSession::session_target() {
  std::lock_guard lock(session_mu_);
  return session_id_;
}

bool ReviewSession::process_ended() {
  std::lock_guard lock(process_mu_);
  return process_.try_wait().has_value();
}

int ReviewSession::pid() {
  std::lock_guard lock(process_mu_);
  return process_.pid();
}

// Blocks until the process has ended with process_mu_ held, so pid and process_ended wait as long.
// async_end_process therefore awaits the end first and calls this last.
void ReviewSession::end_process() {
  std::lock_guard lock(process_mu_);
  if (!process_.try_wait()) {
    // The renderers and helpers go with it, so that no part of the browser outlives the stop.
    process_.kill_tree();
  }
  (void)process_.wait();
}

asio::awaitable<bool> ReviewSession::async_await_end(std::chrono::milliseconds wait) {
  int fd = -1;
  {
    // The lock covers only the check and the duplicate and goes before the suspension: a
    // std::mutex must be unlocked by the thread that locked it, and a coroutine may resume on
    // another.
    std::lock_guard lock(process_mu_);
    if (process_.try_wait()) co_return true;
    fd = ::fcntl(process_.exit_fd(), F_DUPFD_CLOEXEC, 0);
  }
  // False here means that the end couldn't be watched, not that the process still runs.
  if (fd < 0) co_return false;
  // Our own duplicate: the process object may close its descriptor meanwhile.
  const bool ended = co_await platform::await_readable(fd, wait);
  ::close(fd);
  co_return ended;
}

asio::awaitable<void> ReviewSession::async_end_process() {
  {
    std::lock_guard lock(process_mu_);
    if (process_.try_wait()) co_return;
    // The renderers and helpers go with it, so that no part of the browser outlives the stop.
    process_.kill_tree();
  }
  (void)co_await async_await_end(std::chrono::seconds(5));
  end_process();  // reaps it (by now it has ended)
}

void end_browser_process(ReviewSession& session) { session.end_process(); }
void set_session_target(ReviewSession& session, std::string id) { session.set_session_target(std::move(id)); }

// The shared pointer is taken by value, so the coroutine keeps the session alive while it waits. A
// reply without targetInfos counts as no pages, not as an error.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> async_list_page_targets(
    std::shared_ptr<ReviewSession> session) {
  auto r = co_await session->async_call("Target.getTargets", json::object(), false);
  if (!r) co_return std::unexpected(r.error());
  if (!r->is_object() || !r->contains("targetInfos")) co_return std::vector<std::string>{};
  co_return page_target_ids((*r)["targetInfos"]);
}

std::expected<std::vector<std::string>, std::string> list_page_targets(ReviewSession& session) {
  auto r = session.call("Target.getTargets", json::object(), false);
  if (!r) return std::unexpected(r.error());
  if (!r->is_object() || !r->contains("targetInfos")) return std::vector<std::string>{};
  return page_target_ids((*r)["targetInfos"]);
}

// The arguments are taken by value because the coroutine needs them after it has suspended. Until
// the session exists, a failure with the browser still running kills its process tree here; later
// failures go through async_end_process.
asio::awaitable<std::expected<std::shared_ptr<ReviewSession>, std::string>> async_launch_browser(
    fs::path executable, fs::path profile, std::function<void(json)> on_event, LaunchOptions options) {
  using Result = std::expected<std::shared_ptr<ReviewSession>, std::string>;
  std::error_code ec;
  // A file left by an earlier run would give a stale port, so it must go before the browser
  // starts.
  fs::remove(profile / "DevToolsActivePort", ec);
  std::vector<std::string> extra = {"--window-size=1440,900"};
  // The review browser reaches only the sites it is given, as the web view does.
  const auto& quiet = shell::chromium::quiet_browser_flags();
  extra.insert(extra.end(), quiet.begin(), quiet.end());
  // Chromium refuses to start as root with its sandbox on; the web view makes the same exception.
  if (::geteuid() == 0) extra.insert(extra.end(), {"--no-sandbox", "--test-type"});
  // These follow the flags above, so a switch repeated here overrides the earlier one; only the
  // debugging port below comes after them.
  extra.insert(extra.end(), options.extra_args.begin(), options.extra_args.end());
  // Last, since Chromium takes the last of a repeated switch: the port is ours to choose and to read back
  // from DevToolsActivePort, whatever port the given arguments name for the web view.
  extra.push_back("--remote-debugging-port=0");
  auto started = prepare_browser_profile(executable, profile, extra, "about:blank");
  if (!started) co_return Result(std::unexpected(started.error()));
  platform::Process process = std::move(*started);
  const auto t0 = std::chrono::steady_clock::now();

  std::optional<std::pair<std::uint16_t, std::string>> port;
  // Each round looks for the port first, then for an early end, then at the clock, so a port
  // already written wins over the other two. With a round every 150 ms, the wait can run slightly
  // past port_wait.
  for (;;) {
    if (auto text = read_file(profile / "DevToolsActivePort"); text && base::valid_utf8(*text))
      if ((port = read_devtools_port(*text))) break;
    if (auto status = process.try_wait()) {
      // A browser that finds its profile held by a running one hands over to it and ends with 0.
      if ((status->code && *status->code == 0) || profile_held_by_other(profile, process.pid()))
        co_return Result(std::unexpected(std::string(kWindowOpen)));
      if (status->code)
        co_return Result(std::unexpected(fmt::format(
            "Il browser si è chiuso prima di aprire la porta di debug (codice di uscita {}).", *status->code)));
      co_return Result(std::unexpected(
          fmt::format("Il browser si è chiuso prima di aprire la porta di debug (segnale {}).", status->signal)));
    }
    if (std::chrono::steady_clock::now() - t0 > options.port_wait) {
      process.kill_tree();
      co_return Result(std::unexpected(std::string("The browser didn't open its debugging port in time.")));
    }
    co_await platform::pause(std::chrono::milliseconds(150));
  }

  auto transport = co_await devtools::WebSocketTransport::async_connect("127.0.0.1", port->first, port->second);
  if (!transport) {
    process.kill_tree();
    co_return Result(std::unexpected("Couldn't connect to the browser: " + transport.error()));
  }
  // From here the session owns the connection and the process. on_event may be called from now on,
  // before the caller has the session.
  auto session = std::make_shared<ReviewSession>(std::move(*transport), std::move(process), std::move(on_event));

  std::optional<std::string> failure;
  auto targets = co_await session->async_call("Target.getTargets", json::object(), false);
  std::optional<std::string> target;
  if (!targets) failure = targets.error();
  if (!failure && targets->is_object()) {
    if (auto infos = targets->find("targetInfos"); infos != targets->end() && infos->is_array()) {
      for (const auto& t : *infos) {
        if (!t.is_object()) continue;
        auto type = t.find("type");
        if (type == t.end() || !type->is_string() || *type != "page") continue;
        if (auto id = t.find("targetId"); id != t.end() && id->is_string()) target = id->get<std::string>();
        break;  // the first page decides
      }
    }
  }
  // A browser with no page, or whose first page gave no string id, gets a new blank one.
  if (!failure && !target) {
    json blank = json{{"url", "about:blank"}};
    auto created = co_await session->async_call("Target.createTarget", std::move(blank), false);
    if (!created) failure = created.error();
    else
      target = created->is_object() && created->contains("targetId") && (*created)["targetId"].is_string()
                   ? (*created)["targetId"].get<std::string>()
                   : std::string();
  }
  if (!failure) {
    // flatten puts the page's messages on this same connection, told apart by sessionId. That id
    // must be stored before the first call with page set to true, which is Page.enable below.
    json attach = json{{"targetId", *target}, {"flatten", true}};
    auto attached = co_await session->async_call("Target.attachToTarget", std::move(attach), false);
    if (!attached) {
      failure = attached.error();
    } else {
      session->set_session_target(attached->is_object() && attached->contains("sessionId") &&
                                          (*attached)["sessionId"].is_string()
                                      ? (*attached)["sessionId"].get<std::string>()
                                      : std::string());
    }
  }
  if (!failure)
    if (auto r = co_await session->async_call("Page.enable", json::object(), true); !r) failure = r.error();
  if (failure) {
    // The browser is stopped and reaped before the error is returned, so that a retry doesn't find
    // it still holding the profile.
    co_await session->async_end_process();
    co_return Result(std::unexpected(std::move(*failure)));
  }
  (void)co_await session->async_call("Page.bringToFront", json::object(), true);
  co_return Result(std::move(session));
}

std::expected<std::shared_ptr<ReviewSession>, std::string> launch_browser(const fs::path& executable,
                                                                          const fs::path& profile,
                                                                          std::function<void(json)> on_event,
                                                                          const LaunchOptions& options) {
  return platform::run_here(async_launch_browser(executable, profile, std::move(on_event), options));
}

// ---- browsers left over on a profile ----------------------------------------------------------------

std::vector<int> profile_browser_roots(const fs::path& profile, int self) {
  // Whole arguments are compared, so profile must be spelled as it was for
  // prepare_browser_profile: a relative path to the same folder would not match an absolute one.
  const std::string flag = "--user-data-dir=" + profile.string();
  std::map<int, int> matched;  // pid -> parent pid
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    int pid = 0;
    auto [p, e] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (e != std::errc() || p != name.data() + name.size() || pid <= 0 || pid == self) continue;
    auto cmdline = read_file(it->path() / "cmdline");
    // A process can end during the scan; its files can't be read then, and it is passed over.
    if (!cmdline) continue;
    bool hit = false;
    for (std::size_t start = 0; start < cmdline->size();) {
      auto stop = cmdline->find('\0', start);
      if (stop == std::string::npos) stop = cmdline->size();
      if (std::string_view(*cmdline).substr(start, stop - start) == flag) {
        hit = true;
        break;
      }
      start = stop + 1;
    }
    if (!hit) continue;
    // The parent is the fourth field of stat, after the command name in parentheses.
    auto stat = read_file(it->path() / "stat");
    if (!stat) continue;
    // A command name may itself contain ")" or spaces, so the fields are read after the last one:
    // "7 (a) b) S 1" leaves " S 1", state S and parent 1.
    auto close = stat->rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    int ppid = 0;
    fields >> state >> ppid;
    matched.emplace(pid, ppid);
  }
  // Child processes that carry the flag have a matched parent and drop out: with 100 (parent 1),
  // 101 (parent 100) and 102 (parent 101) only 100 is left. self was kept out of the map, so its
  // own matching children count as roots. The map gives the pids in ascending order.
  std::vector<int> roots;
  for (auto [pid, ppid] : matched)
    if (!matched.count(ppid)) roots.push_back(pid);
  return roots;
}

}  // namespace tavlo::browser
