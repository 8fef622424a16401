#include "iterate/session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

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
// Starts run one after another, so that each finds the registry as the one before left it.
std::mutex& start_mu() {
  static std::mutex mu;
  return mu;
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
  auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(fmt::format("Not a web address: {}", url));
  const bool local = parsed->host == "localhost" || parsed->host == "127.0.0.1" || parsed->host == "[::1]";
  if ((parsed->scheme == "https" && !parsed->host.empty()) || (parsed->scheme == "http" && local)) return {};
  return std::unexpected(
      fmt::format("Only https pages open for a review, or http on this computer (localhost), not {}", url));
}

std::expected<fs::path, std::string> review_profile_dir(shell::App& app, const std::string& site) {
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
  if (events && (events->window() != registry()->window || events->id() != registry()->channel)) return nullptr;
  auto s = std::move(registry()->session);
  registry().reset();
  return s;
}

void close_browser(ReviewSession& session) {
  (void)session.call_for("Browser.close", json::object(), false, 5s);
  for (int i = 0; i < 20; ++i) {
    if (session.process_ended()) return;
    std::this_thread::sleep_for(100ms);
  }
  session.end_process();
}

void kill_stale_browsers(const fs::path& profile) {
  for (int pid : browser::profile_browser_roots(profile, static_cast<int>(::getpid()))) {
    // Through a pidfd, so that neither signal can reach a process that took over the number.
    int fd = open_pidfd(pid);
    if (fd < 0) continue;
#ifdef SYS_pidfd_send_signal
    ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
#endif
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ready == 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) ready = 0;
    }
    if (ready == 0) (void)platform::kill_process_tree(pid);
    ::close(fd);
  }
}

void close_review_session() {
  std::lock_guard lock(registry_mu());
  ++exit_cleanups;
  if (!registry()) return;
  auto s = std::move(registry()->session);
  registry().reset();
  if (s) s->end_process();
}

std::expected<void, std::string> start_review_session(shell::App& app, const std::string& site,
                                                      const std::string& url, const std::string& overlay,
                                                      shell::Channel events) {
  const auto cleanups_before = exit_cleanups.load();
  if (auto ok = check_review_url(url); !ok) return std::unexpected(ok.error());
  auto profile = review_profile_dir(app, site);
  if (!profile) return std::unexpected(profile.error());
  const auto config = settings_copy();
  auto found = devtools::find_browser(config.search);
  if (!found) return std::unexpected(std::string(kNoBrowser));
  {
    std::error_code ec;
    fs::create_directories(*profile, ec);
    if (ec) return std::unexpected("Can't prepare the browser profile: " + ec.message());
  }

  std::lock_guard serial(start_mu());
  if (auto earlier = take_review_session()) close_browser(*earlier);
  kill_stale_browsers(*profile);

  auto page_id = std::make_shared<SharedSessionId>();
  auto filter = std::make_shared<ReviewEventFilter>([events](json m) { events.send(std::move(m)); }, page_id);
  auto launched = browser::launch_browser(found->path, *profile, [filter](json m) { (*filter)(std::move(m)); },
                                          browser::LaunchOptions{config.extra_args});
  if (!launched) return std::unexpected(launched.error());
  auto session = std::move(*launched);

  auto set_up = [&]() -> std::expected<void, std::string> {
    auto earlier_pages = browser::list_page_targets(*session);
    if (!earlier_pages) return std::unexpected(earlier_pages.error());
    auto opened = session->call(
        "Runtime.evaluate",
        json{{"expression", fmt::format("void window.open('about:blank', '_blank', 'popup,width={},height=900')",
                                        kWindowWidth)},
             {"userGesture", true}},
        true);
    if (!opened) return std::unexpected(opened.error());
    std::optional<std::string> window;
    for (int i = 0; i < 50 && !window; ++i) {
      std::this_thread::sleep_for(100ms);
      auto pages = browser::list_page_targets(*session);
      if (!pages) return std::unexpected(pages.error());
      for (const auto& id : *pages)
        if (std::find(earlier_pages->begin(), earlier_pages->end(), id) == earlier_pages->end()) {
          window = id;
          break;
        }
    }
    if (!window) return std::unexpected(std::string("The browser didn't open the review's window."));
    auto attached = session->call("Target.attachToTarget", json{{"targetId", *window}, {"flatten", true}}, false);
    if (!attached) return std::unexpected(attached.error());
    std::string sid = attached->is_object() && attached->contains("sessionId") && (*attached)["sessionId"].is_string()
                          ? (*attached)["sessionId"].get<std::string>()
                          : std::string();
    {
      std::lock_guard lock(page_id->mu);
      page_id->id = sid;
    }
    session->set_session_target(sid);
    for (const auto& id : *earlier_pages) (void)session->call("Target.closeTarget", json{{"targetId", id}}, false);
    for (const char* m : {"Page.enable", "Runtime.enable", "Network.enable"})
      if (auto r = session->call(m, json::object(), true); !r) return std::unexpected(r.error());
    if (auto r = session->call("Runtime.addBinding",
                               json{{"name", "__tavloReview"}, {"executionContextName", "tavlo-review"}}, true);
        !r)
      return std::unexpected(r.error());
    if (auto r = session->call("Page.addScriptToEvaluateOnNewDocument",
                               json{{"source", overlay}, {"worldName", "tavlo-review"}}, true);
        !r)
      return std::unexpected(r.error());
    (void)session->call("Page.bringToFront", json::object(), true);
    if (auto r = session->call("Page.navigate", json{{"url", url}}, true); !r) return std::unexpected(r.error());
    return {};
  };
  if (auto ok = set_up(); !ok) {
    session->end_process();
    return std::unexpected(ok.error());
  }

  std::shared_ptr<ReviewSession> found_in_place;
  bool refused = false;
  {
    std::lock_guard lock(registry_mu());
    if (exit_cleanups.load() != cleanups_before) {
      refused = true;  // the exit clean-up has run: nothing may stay open behind it
    } else {
      if (registry()) found_in_place = std::move(registry()->session);
      registry() = Entry{session, events.window(), events.id()};
    }
  }
  // A session that got in meanwhile is ended, so that no browser is left outside the registry.
  if (found_in_place) found_in_place->end_process();
  if (refused) {
    session->end_process();
    return std::unexpected(std::string(devtools::kBrowserClosed));
  }
  return {};
}

}  // namespace tavlo::iterate
