/*
 * Keeps at most one review browser in a mutex-guarded registry and runs it from start to end. A
 * start checks its input, waits for its turn, closes the earlier session and leftover browsers,
 * launches a new one, sets up its page and only then stores it. A stop takes the session out of
 * the registry first, and whoever took it must end it. The exit clean-up waits for no turn, so a
 * start compares a counter to notice one that ran meanwhile.
 */
#include "iterate/session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "base/url.hpp"
#include "devtools/websocket_transport.hpp"
#include "iterate/event_filter.hpp"
#include "iterate/web_url.hpp"
#include "platform/process.hpp"

namespace tavlo::iterate {
namespace fs = std::filesystem;
using browser::ReviewSession;
using namespace std::chrono_literals;

namespace {

constexpr int kWindowWidth = 1440;
const std::vector<std::string> kEnable = {"Page.enable", "Runtime.enable", "Network.enable"};

struct Entry {
  std::shared_ptr<ReviewSession> session;
  // The channel that the start was given tags the session: a stop that names another channel comes
  // from a superseded session.
  std::string window;
  std::uint64_t channel = 0;
};

std::mutex& registry_mu() {
  static std::mutex mu;
  return mu;
}
std::optional<Entry>& registry() {
  static std::optional<Entry> entry;
  return entry;
}
namespace asio = boost::asio;

// Starts run one after another, so that each finds the registry as the one before left it. A start
// waits for its turn suspended (a lock held across waits must not belong to a thread). A waiter whose
// deadline passed refuses the turn it is offered, and the turn goes on to the next one.
class StartTurns {
 public:
  // True means that the caller holds the turn and must hand it back with release(); false means
  // that the deadline passed first and there is nothing to release.
  asio::awaitable<bool> acquire(std::chrono::milliseconds deadline) {
    platform::StartDelivery<bool> start = [this](platform::Deliver<bool> deliver) -> std::function<void()> {
      std::unique_lock lock(mu_);
      if (!busy_) {
        busy_ = true;
        // Unlocked before the delivery, because a refusal leads to release(), which locks the same
        // mutex again.
        lock.unlock();
        if (!deliver(true)) release();
        return {};
      }
      waiters_.push_back(std::move(deliver));
      return {};
    };
    auto got = co_await platform::await_delivery<bool>(std::move(start), deadline);
    co_return got.value_or(false);
  }
  // Hands the turn to the first waiter that takes it, or frees it.
  void release() {
    for (;;) {
      platform::Deliver<bool> next;
      {
        std::lock_guard lock(mu_);
        if (waiters_.empty()) {
          busy_ = false;
          return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
      }
      // busy_ stays true while the turn passes from one to the next, so a newcomer can't overtake
      // the queue.
      if (next(true)) return;
    }
  }

 private:
  std::mutex mu_;
  bool busy_ = false;
  std::deque<platform::Deliver<bool>> waiters_;
};
StartTurns& start_turns() {
  static StartTurns turns;
  return turns;
}
// Counts the exit clean-ups: a start that overlaps one ends its own browser instead of storing it.
std::atomic<std::uint64_t> exit_cleanups{0};

std::mutex& settings_mu() {
  static std::mutex mu;
  return mu;
}
ReviewSettings& settings() {
  static ReviewSettings s;
  return s;
}

ReviewSettings settings_copy() {
  std::lock_guard lock(settings_mu());
  return settings();
}

// Gives -1 when the call fails or the headers lack it; kill_stale_browsers then leaves that
// process alone.
int open_pidfd(int pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ReviewSettings review_settings() { return settings_copy(); }

void set_review_settings(ReviewSettings s) {
  std::lock_guard lock(settings_mu());
  settings() = std::move(s);
}

std::expected<void, std::string> check_review_url(const std::string& url) {
  auto parsed = base::parse_url(url);
  if (!parsed) return std::unexpected(fmt::format("Not a web address: {}", url));
  // The host must match exactly: plain http to `localhost` passes, to `app.localhost` it doesn't.
  const bool local = parsed->host == "localhost" || parsed->host == "127.0.0.1" || parsed->host == "[::1]";
  if ((parsed->scheme == "https" && !parsed->host.empty()) || (parsed->scheme == "http" && local)) return {};
  return std::unexpected(
      fmt::format("Only https pages open for a review, or http on this computer (localhost), not {}", url));
}

std::expected<fs::path, std::string> review_profile_dir(shell::App& app, const std::string& site) {
  // The id becomes a folder name, so only 1 to 64 ASCII letters and digits pass; a separator or
  // `..` could lead out of the profiles' folder.
  bool ok = !site.empty() && site.size() <= 64;
  for (char c : site)
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (!ok) return std::unexpected(fmt::format("Not a site id: {}", site));
  auto data = app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  return *data / "browser-profile-iterate" / site;
}

std::expected<std::shared_ptr<ReviewSession>, std::string> current_review_session() {
  std::lock_guard lock(registry_mu());
  if (!registry()) return std::unexpected(std::string(kNoSession));
  return registry()->session;
}

std::shared_ptr<ReviewSession> take_review_session(const shell::Channel* events) {
  std::lock_guard lock(registry_mu());
  if (!registry()) return nullptr;
  // A mismatch leaves the registry untouched and gives null, the same answer as no open session.
  if (events && (events->window() != registry()->window || events->id() != registry()->channel)) return nullptr;
  auto s = std::move(registry()->session);
  registry().reset();
  return s;
}

// The reply to the close call is dropped, since only the wait for the end decides between reaping
// and the forced end.
asio::awaitable<void> close_browser(std::shared_ptr<ReviewSession> session) {
  (void)co_await session->async_call_for("Browser.close", json::object(), false, 5s);
  // (Awaited into a variable: this compiler miscompiles a co_await inside a condition.)
  const bool ended = co_await session->async_await_end(2s);
  if (ended) {
    session->end_process();  // reaps it
    co_return;
  }
  co_await session->async_end_process();
}

void close_browser_here(std::shared_ptr<ReviewSession> session) { platform::run_here(close_browser(std::move(session))); }

asio::awaitable<void> kill_stale_browsers(fs::path profile) {
  for (int pid : browser::profile_browser_roots(profile, static_cast<int>(::getpid()))) {
    // Through a pidfd, so that neither signal can reach a process that took over the number.
    int fd = open_pidfd(pid);
    if (fd < 0) continue;
#ifdef SYS_pidfd_send_signal
    ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
#endif
    // A pidfd turns readable when its process ends, so a quick exit cuts this wait short.
    const bool ended = co_await platform::await_readable(fd, 5s);
    if (!ended) (void)platform::kill_process_tree(pid);
    ::close(fd);
  }
}

void close_review_session() {
  // The count goes up under the registry's lock, which start_review_session also holds while it
  // compares and stores. Either the start sees the new count, or its session is already stored and
  // is ended here.
  std::lock_guard lock(registry_mu());
  ++exit_cleanups;
  if (!registry()) return;
  auto s = std::move(registry()->session);
  registry().reset();
  if (s) s->end_process();
}

asio::awaitable<std::expected<void, std::string>> start_review_session(shell::App& app, std::string site,
                                                                              std::string url, std::string overlay,
                                                                              shell::Channel events) {
  using Result = std::expected<void, std::string>;
  // Read before the first suspension, so a clean-up during any later wait shows as a difference.
  const auto cleanups_before = exit_cleanups.load();
  if (auto ok = check_review_url(url); !ok) co_return std::unexpected(ok.error());
  auto profile = review_profile_dir(app, site);
  if (!profile) co_return std::unexpected(profile.error());
  const auto config = settings_copy();
  auto found = devtools::find_browser(config.search);
  if (!found) co_return std::unexpected(std::string(kNoBrowser));
  {
    std::error_code ec;
    fs::create_directories(*profile, ec);
    if (ec) co_return std::unexpected("Can't prepare the browser profile: " + ec.message());
  }

  const bool my_turn = co_await start_turns().acquire(std::chrono::minutes(3));
  if (!my_turn) co_return std::unexpected(std::string(kStartBusy));
  // Hands the turn back on every way out from here on, failures included. It stands after the
  // check above because a start without a turn must not release another's.
  struct Turn {
    ~Turn() { start_turns().release(); }
  } turn;
  if (auto earlier = take_review_session()) co_await close_browser(std::move(earlier));
  // Chromium lets one browser process own a profile folder; a launch on a folder in use would be
  // handed to the old process.
  co_await kill_stale_browsers(*profile);

  auto page_id = std::make_shared<SharedSessionId>();
  auto filter = std::make_shared<ReviewEventFilter>([events](json m) { events.send(std::move(m)); }, page_id);
  std::function<void(json)> on_event = [filter](json m) { (*filter)(std::move(m)); };
  browser::LaunchOptions options{config.extra_args};
  auto launched = co_await browser::async_launch_browser(found->path, *profile, std::move(on_event), options);
  if (!launched) co_return std::unexpected(launched.error());
  std::shared_ptr<ReviewSession> session = std::move(*launched);

  // Gathers the set-up steps that can fail once the browser runs, so that one place below ends it.
  // It captures nothing and takes its arguments by value, which keeps them in the coroutine's
  // frame across the waits.
  auto set_up = [](std::shared_ptr<ReviewSession> session, std::shared_ptr<SharedSessionId> page_id,
                   std::string url, std::string overlay) -> asio::awaitable<Result> {
    // Listed before the window opens: the new page is recognised as the id that isn't in this
    // list.
    auto earlier_pages = co_await browser::async_list_page_targets(session);
    if (!earlier_pages) co_return std::unexpected(earlier_pages.error());
    // `void` drops the window object from the result, and userGesture makes the popup count as
    // opened by the user, so that popup blocking doesn't stop it.
    json open = json{
        {"expression",
         fmt::format("void window.open('about:blank', '_blank', 'popup,width={},height=900')", kWindowWidth)},
        {"userGesture", true}};
    auto opened = co_await session->async_call("Runtime.evaluate", std::move(open), true);
    if (!opened) co_return std::unexpected(opened.error());
    std::optional<std::string> window;
    // Fifty pauses of 100 ms give the window about 5 seconds to appear, plus the time the listings
    // take.
    for (int i = 0; i < 50 && !window; ++i) {
      co_await platform::pause(100ms);
      auto pages = co_await browser::async_list_page_targets(session);
      if (!pages) co_return std::unexpected(pages.error());
      for (const auto& id : *pages)
        if (std::find(earlier_pages->begin(), earlier_pages->end(), id) == earlier_pages->end()) {
          window = id;
          break;
        }
    }
    if (!window) co_return std::unexpected(std::string("The browser didn't open the review's window."));
    json attach = json{{"targetId", *window}, {"flatten", true}};
    auto attached = co_await session->async_call("Target.attachToTarget", std::move(attach), false);
    if (!attached) co_return std::unexpected(attached.error());
    std::string sid = attached->is_object() && attached->contains("sessionId") && (*attached)["sessionId"].is_string()
                          ? (*attached)["sessionId"].get<std::string>()
                          : std::string();
    {
      // Set before the earlier pages close, so the filter already tells the review page's detach
      // from theirs.
      std::lock_guard lock(page_id->mu);
      page_id->id = sid;
    }
    session->set_session_target(sid);
    // Closed only now that the new window exists, since closing its last window can end a browser.
    // The replies are ignored: a page that doesn't close doesn't stop the start.
    for (const auto& id : *earlier_pages) {
      json close = json{{"targetId", id}};
      (void)co_await session->async_call("Target.closeTarget", std::move(close), false);
    }
    // The protocol sends a domain's events only once it is enabled, so this precedes the
    // navigation, whose requests the filter must see from the first.
    for (std::string m : kEnable)
      if (auto r = co_await session->async_call(m, json::object(), true); !r) co_return std::unexpected(r.error());
    // The context name equals the script's worldName below, so the binding appears in the
    // overlay's isolated world and not to the page's own scripts. classify_cdp_event compares the
    // same binding name.
    json binding = json{{"name", "__tavloReview"}, {"executionContextName", "tavlo-review"}};
    if (auto r = co_await session->async_call("Runtime.addBinding", std::move(binding), true); !r)
      co_return std::unexpected(r.error());
    // Applies to documents created after this call, hence before Page.navigate.
    json script = json{{"source", overlay}, {"worldName", "tavlo-review"}};
    if (auto r = co_await session->async_call("Page.addScriptToEvaluateOnNewDocument", std::move(script), true); !r)
      co_return std::unexpected(r.error());
    (void)co_await session->async_call("Page.bringToFront", json::object(), true);
    json target = json{{"url", url}};
    if (auto r = co_await session->async_call("Page.navigate", std::move(target), true); !r)
      co_return std::unexpected(r.error());
    co_return Result();
  };
  if (auto ok = co_await set_up(session, page_id, url, overlay); !ok) {
    co_await session->async_end_process();
    co_return std::unexpected(ok.error());
  }

  std::shared_ptr<ReviewSession> found_in_place;
  bool refused = false;
  {
    // Compare and store form one step under the lock. It ends before the waits below, since a
    // coroutine may resume on another thread and a mutex must be unlocked by the one that locked
    // it.
    std::lock_guard lock(registry_mu());
    if (exit_cleanups.load() != cleanups_before) {
      refused = true;  // the exit clean-up has run: nothing may stay open behind it
    } else {
      if (registry()) found_in_place = std::move(registry()->session);
      registry() = Entry{session, events.window(), events.id()};
    }
  }
  // A session that got in meanwhile is ended, so that no browser is left outside the registry.
  if (found_in_place) co_await found_in_place->async_end_process();
  if (refused) {
    co_await session->async_end_process();
    co_return std::unexpected(std::string(devtools::kBrowserClosed));
  }
  co_return Result();
}

}  // namespace tavlo::iterate
