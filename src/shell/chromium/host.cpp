#include "shell/chromium/host.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>

#include "devtools/find_browser.hpp"
#include "devtools/pipe_transport.hpp"
#include "shell/chromium/browser_process.hpp"
#include "shell/chromium/profile.hpp"
#include "shell/system_handlers.hpp"
#include "shell/url_text.hpp"

namespace tavlo::shell::chromium {

std::shared_ptr<PushQueue> ChromiumHost::make_push_queue() {
  return std::make_shared<PushQueue>([this](std::string expression, const std::string& session, std::function<void()> done) {
    if (!cdp_) return false;
    cdp_->call_async("Runtime.evaluate", {{"expression", std::move(expression)}, {"silent", true}}, session,
                     [done = std::move(done)](std::expected<json, devtools::CallError>) { done(); });
    return true;
  });
}

// ---- browser start ----------------------------------------------------------------------------------------

std::expected<void, std::string> ChromiumHost::start_browser() {
  auto browser = settings_.browser.empty() ? std::optional<fs::path>() : std::optional<fs::path>(settings_.browser);
  if (!browser)
    if (auto found = devtools::find_browser()) browser = found->path;
  if (!browser) return std::unexpected(std::string("no Chromium-family browser was found (install chromium)"));
  if (!data_dir_) return std::unexpected(data_dir_.error());
  auto profile = *data_dir_ / "webview";
  // The profile holds the page's storage and cookies: for the user alone.
  (void)platform::make_private_folder(*data_dir_);
  (void)platform::make_private_folder(profile);
  quiet_profile(profile);

  auto args = web_view_arguments(*browser, profile, manifest_.main_window, settings_, ::geteuid() == 0);
  const char* log = std::getenv("TAVLO_BROWSER_LOG");
  auto process = spawn_browser(args, log && *log);
  if (!process) return std::unexpected(process.error());
  browser_pid_ = process->process.pid();
  browser_ = std::move(process->process);
  cdp_ = std::make_unique<devtools::Client>(std::make_unique<devtools::PipeTransport>(
      process->to_browser.release(), process->from_browser.release()));
  cdp_->on_event([this](const devtools::Event& ev) { on_cdp_event(ev); });
  cdp_->on_closed([this] { asio::post(main_, [this] { browser_gone(); }); });

  // Interception first: the first request of the app window must not leave before it is in place.
  json patterns = json::array({
      {{"urlPattern", settings_.origin + "/*"}, {"requestStage", "Request"}},
      {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
      {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}},
  });
  // The set-up commands go out together and are answered in order: the waits overlap, the effects
  // keep their order (interception and the grants before the page is sent anywhere). The grant's answer
  // is taken by the first window before its page loads (`settle_grants`), so the start does not wait on it.
  fetch_enabled_ = cdp_->call("Fetch.enable", {{"patterns", patterns}});
  grants_ = std::make_shared<platform::OneValue<bool>>();
  cdp_->call_async("Browser.grantPermissions", {{"origin", settings_.origin}, {"permissions", wanted_permissions()}}, {},
                   [answer = grants_](std::expected<json, devtools::CallError> r) { answer->set(r.has_value()); });
  cdp_->notify("Browser.setDownloadBehavior", {{"behavior", "deny"}});
  cdp_->notify("Target.setDiscoverTargets", {{"discover", true}});
  first_targets_ = std::make_shared<platform::OneValue<std::expected<json, devtools::CallError>>>();
  cdp_->call_async("Target.getTargets", json::object(), {},
                   [answer = first_targets_](std::expected<json, devtools::CallError> r) { answer->set(std::move(r)); });
  return {};
}

std::expected<void, std::string> ChromiumHost::browser_answered() {
  if (!fetch_enabled_) return std::unexpected(std::string("the web view was not started"));
  auto fetch = std::move(*fetch_enabled_);
  fetch_enabled_.reset();
  if (fetch.wait_for(20s) != std::future_status::ready)
    return std::unexpected(std::string("the web view does not answer: timed out"));
  if (auto r = fetch.get(); !r) return std::unexpected("the web view does not answer: " + r.error().message);
  return {};
}

// What the application's own pages use, granted to their origin only (remote pages get none of it): the
// command channel on 127.0.0.1 past the local network check, the clipboard, notifications, and the
// microphone, camera, screen and speaker choice of calls. One call, since each call replaces the whole
// set; a browser that does not know a name gets the ones it knows.
const std::vector<std::string>& ChromiumHost::wanted_permissions() {
  static const std::vector<std::string> wanted = {"loopbackNetwork", "clipboardReadWrite", "clipboardSanitizedWrite",
                                                  "notifications",   "audioCapture",       "videoCapture",
                                                  "displayCapture",  "speakerSelection"};
  return wanted;
}

// The grant sent at the start is answered while the first window is attached; its page is sent only once
// the answer is in. A browser that refused it (it does not know one of the names, and then refuses them
// all) gets the ones it knows.
asio::awaitable<void> ChromiumHost::settle_grants() {
  std::shared_ptr<platform::OneValue<bool>> answer = grants_;
  std::optional<bool> got;
  if (answer) got = co_await answer->get(10s);
  const bool granted = got.value_or(false);
  if (granted) co_return;
  json known = json::array();
  for (const auto& name : wanted_permissions()) {
    json one = {{"origin", settings_.origin}, {"permissions", json::array()}};
    one["permissions"].push_back(name);
    auto r = co_await acall("Browser.grantPermissions", std::move(one));
    if (r) known.push_back(name);
  }
  json those = {{"origin", settings_.origin}, {"permissions", std::move(known)}};
  auto r = co_await acall("Browser.grantPermissions", std::move(those));
  if (!r) std::fprintf(stderr, "the web view granted the application's pages no permission\n");
}

// ---- DevTools events ---------------------------------------------------------------------------------------

void ChromiumHost::on_cdp_event(const devtools::Event& ev) {
  const auto& m = ev.method;
  if (m == "Fetch.requestPaused") return on_request_paused(ev.params);
  if (m == "Target.targetCreated") return on_target_created(ev.params.value("targetInfo", json::object()));
  if (m == "Target.targetDestroyed") {
    auto t = ev.params.value("targetId", "");
    asio::post(main_, [this, t] { on_target_destroyed(t); });
    return;
  }
  if (m == "Target.targetCrashed" || m == "Inspector.targetCrashed") {
    WinPtr w = m == "Inspector.targetCrashed" ? find_by_session(ev.session)
                                               : find_by_target(ev.params.value("targetId", ""));
    if (w && !exiting_) {
      std::fprintf(stderr, "the page of window `%s` crashed; reloading it\n", w->label.c_str());
      cdp_->notify("Page.reload", json::object(), session_of(w));
    }
    return;
  }
  if (m == "Page.frameRequestedNavigation") {
    // A page sending its window to a custom scheme makes no request that interception could see: the
    // filter hears of it here (http and https navigations reach it as document requests).
    auto w = find_by_session(ev.session);
    auto url = ev.params.value("url", "");
    auto scheme = url_scheme(url);
    if (w && w->options.navigation_filter && ev.params.value("frameId", "") == w->target_id && scheme != "http" &&
        scheme != "https" && scheme != "about" && scheme != "data" && scheme != "blob" && scheme != "javascript")
      asio::post(main_, [w, url] { (void)w->options.navigation_filter(url); });
    return;
  }
  if (m == "Page.frameStartedNavigating" || m == "Page.frameNavigated" || m == "Page.frameStoppedLoading") {
    auto w = find_by_session(ev.session);
    const bool navigated = m == "Page.frameNavigated";
    const std::string frame = navigated ? ev.params.value("frame", json::object()).value("id", "")
                                        : ev.params.value("frameId", "");
    if (!w || frame != w->target_id) return;
    if (m == "Page.frameStartedNavigating") {
      if (ev.params.value("navigationType", "") != "sameDocument") w->navigating = true;
    } else {
      w->navigating = false;
    }
    return;
  }
  if (m == "Page.domContentEventFired") {
    // Browsers ask before leaving only pages that the user has interacted with; the application's
    // pages count as such from the start, so that a close is always asked first.
    auto w = find_by_session(ev.session);
    if (w && !w->options.remote)
      cdp_->notify("Runtime.evaluate", {{"expression", "0"}, {"userGesture", true}}, ev.session);
    return;
  }
  if (m == "Page.javascriptDialogOpening") {
    // The confirmation that the page script asks for when its window is about to go (see page_script):
    // during an exit or a navigation the answer is yes; otherwise the window stays and a close request
    // goes the usual way, where the page or the application may hold it back.
    auto w = find_by_session(ev.session);
    if (!w || w->options.remote || ev.params.value("type", "") != "beforeunload") return;
    const bool leave = exiting_ || w->navigating;
    cdp_->notify("Page.handleJavaScriptDialog", {{"accept", leave}}, ev.session);
    if (!leave) asio::post(main_, [this, label = w->label] { (void)close_window(label); });
    return;
  }
  if (m == "Page.windowOpen") {
    // A link with target=_blank: the address goes to the system's browser; the blank window it made is
    // closed as an unexpected target.
    auto name = ev.params.value("windowName", "");
    auto url = ev.params.value("url", "");
    if (name.rfind("tavlo-win-", 0) != 0 && ev.params.value("userGesture", false) && url_origin(url) != settings_.origin)
      open_externally(url);
    return;
  }
}

// ---- commands ---------------------------------------------------------------------------------------------

void ChromiumHost::on_ipc(Request request, Responder respond) {
  asio::post(main_, [this, request = std::move(request), respond = std::move(respond)]() mutable {
    run_command(std::move(request), std::move(respond));
  });
}

void ChromiumHost::run_command(Request request, Responder respond) {
  auto w = find(request.window);
  const bool from_app_page = w && !w->options.remote;
  router_.route(*this, std::move(request), std::move(respond), from_app_page);
}

// ---- exit ----------------------------------------------------------------------------------------------------

void ChromiumHost::exit_requested(int code) {
  if (exiting_) return;
  ExitRequest r{code};
  if (on_run_event_) on_run_event_(*this, RunEvent::ExitRequested, &r);
  if (r.prevented && cdp_ && !cdp_->closed()) return;
  begin_exit(code);
}

void ChromiumHost::begin_exit(int code) {
  if (exiting_.exchange(true)) return;
  exit_code_ = code;
  save_state();
  if (on_run_event_) on_run_event_(*this, RunEvent::Exit, nullptr);
  if (poll_timer_) poll_timer_->cancel();
  // A proper close keeps the page's local storage; the pipe's end confirms the browser is gone.
  if (cdp_ && !cdp_->closed()) (void)call("Browser.close", json::object(), {}, 5s);
  if (browser_pid_ > 0) {
    end_browser(browser_, 8s);
    browser_pid_ = -1;
  }
  if (cdp_) cdp_->close();
  loop_done_ = true;
  main_work_.reset();
  main_.stop();
}

// The pipe ended: the browser closed its last window, crashed or was killed.
void ChromiumHost::browser_gone() {
  if (exiting_) return;
  std::vector<WinPtr> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [_, w] : windows_)
      if (!w->destroyed) all.push_back(w);
  }
  for (auto& w : all) window_destroyed(w);
  int code = 0;
  exit_requested(code);
  begin_exit(code);  // without a web view nothing can hold the exit back
}

void ChromiumHost::shutdown_threads() {
  if (ipc_) ipc_->stop();
  runtime_work_.reset();
  runtime_.stop();
  for (auto& t : runtime_threads_)
    if (t.joinable()) t.join();
  runtime_threads_.clear();
  pool_.join();
  cdp_.reset();
  single_.reset();
}

int ChromiumHost::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  pthread_setname_np(pthread_self(), "main");
  // The browser takes a few hundred milliseconds to come up, and nothing before its first window needs
  // the command sets: it is launched first (the command server before it, since the events it sends may
  // need it), and the command sets and the window state are made while it starts. Its first answer is
  // awaited after them.
  ipc_ = std::make_unique<IpcServer>(settings_.origin, [this](Request r, Responder d) { on_ipc(std::move(r), std::move(d)); });
  ipc_->serve_assets([this](std::string_view path) { return asset_reply(path); });
  if (auto r = ipc_->start(); !r) fatal_(r.error());
  if (auto r = start_browser(); !r) fatal_(r.error());

  for (int i = 0; i < 4; ++i)
    runtime_threads_.emplace_back([this, i] {
      pthread_setname_np(pthread_self(), fmt::format("runtime-{}", i).c_str());
      runtime_.run();
    });
  for (auto& f : factories_)
    for (auto& s : f(*this)) (void)router_.add(std::move(s));
  if (data_dir_) {
    auto saved = load_window_state(*data_dir_ / kWindowStateFile);
    std::lock_guard lock(mu_);
    saved_state_ = std::move(saved);
  }
  if (auto r = browser_answered(); !r) fatal_(r.error());

  asio::signal_set signals(main_, SIGINT, SIGTERM, SIGHUP);
  std::function<void()> wait_signal;
  wait_signal = [&] {
    signals.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      request_exit(0);
      wait_signal();
    });
  };
  wait_signal();

  // The first window waits on the browser on the runtime; the setup step and the Ready event follow on the
  // main thread once it is there.
  asio::co_spawn(runtime_, create_manifest_windows(), [this](std::exception_ptr e) {
    asio::post(main_, [this, e] {
      if (e) std::rethrow_exception(e);
      started_ = true;
      // The scheme handler's registration (on a first start, a desktop entry and a few short programs)
      // waits until the first window has its page: it would take the processor from the start.
      if (deep_links_) asio::post(pool_, [this] { register_scheme_handler(manifest_); });
      if (setup_)
        if (auto r = setup_(*this); !r) fatal_(fmt::format("Failed to setup app: {}", r.error()));
      if (on_run_event_) on_run_event_(*this, RunEvent::Ready, nullptr);
      poll_timer_ = std::make_unique<asio::steady_timer>(main_);
      poll_windows();
    });
  });
  main_.run();
  signals.cancel();
  shutdown_threads();
  return exit_code_;
}

std::shared_ptr<ChromiumHost> make_host(Builder&& builder, Context context, std::vector<std::string> argv,
                                        std::unique_ptr<platform::SingleInstance> single) {
  return std::make_shared<ChromiumHost>(std::move(builder), std::move(context), std::move(argv), std::move(single));
}

}  // namespace tavlo::shell::chromium

// ---- free functions of host.hpp ---------------------------------------------------------------------------------

namespace tavlo::shell {

namespace {

chromium::ChromiumHost* as_host(App& app) { return dynamic_cast<chromium::ChromiumHost*>(&app); }

}  // namespace

// ---- free functions of host.hpp ---------------------------------------------------------------------------------

std::shared_ptr<void> managed_erased(App& app, std::type_index type) {
  if (auto* h = as_host(app)) return h->managed_value(type);
  return nullptr;
}
void prevent_close(App& app, const std::string& label) {
  if (auto* h = as_host(app)) h->prevent_close_of(label);
}
std::expected<void, std::string> add_command_set(App& app, std::unique_ptr<CommandSet> set) {
  auto* h = as_host(app);
  if (!h) return std::unexpected(std::string("not the desktop shell"));
  return h->add_set(std::move(set));
}
int web_view_pid(App& app) {
  if (auto* h = as_host(app)) return h->browser_pid();
  return -1;
}
std::string app_origin(App& app) {
  if (auto* h = as_host(app)) return h->origin();
  return "https://tavlo.localhost";
}
std::string ipc_origin(App& app) {
  if (auto* h = as_host(app)) return h->ipc();
  return {};
}

}  // namespace tavlo::shell
