// The host's windows: opening (as application windows of the browser), attaching, closing, geometry, the
// minimum size, the desktop's window of each, and the state kept in ".window-state.json".
#include "shell/chromium/host.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "shell/page_script.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/url_text.hpp"

namespace tavlo::shell::chromium {

namespace {

// The address a window's content names: our page, or a remote https page.
std::string content_url(const std::string& origin, const WindowOptions& o) {
  if (o.remote) return o.url;
  std::string path = o.url.empty() ? "/" : o.url;
  if (path == "index.html" || path == "/index.html") path = "/";
  if (path.front() != '/') path.insert(path.begin(), '/');
  return origin + path;
}

// What ".window-state.json" keeps of a window: its place, its inner size and its state.
WindowState kept_state(const Win& w) {
  const double scale = w.scale;
  return {w.bounds->x, w.bounds->y,
          static_cast<std::uint32_t>(std::max(0.0, w.bounds->width - w.frame_w * scale)),
          static_cast<std::uint32_t>(std::max(0.0, w.bounds->height - w.frame_h * scale)),
          w.window_state == "maximized", w.window_state == "fullscreen"};
}

}  // namespace

asio::awaitable<std::expected<json, std::string>> ChromiumHost::acall(std::string method, json params,
                                                                      std::string session,
                                                                      std::chrono::milliseconds timeout) {
  if (!cdp_) co_return std::unexpected(std::string("the web view is not running"));
  devtools::Client* client = cdp_.get();
  auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
  platform::StartDelivery<std::expected<json, devtools::CallError>> start =
      [&](platform::Deliver<std::expected<json, devtools::CallError>> deliver) {
        id->store(client->send_call(method, std::move(params),
                                    session.empty() ? std::nullopt : std::optional<std::string>(session),
                                    std::move(deliver)));
        // Given up: its late reply finds no entry and is discarded.
        return std::function<void()>([client, id] { client->forget(id->load()); });
      };
  auto r = co_await platform::await_delivery<std::expected<json, devtools::CallError>>(std::move(start), timeout);
  if (!r) co_return std::unexpected("no answer from the browser to " + method);
  if (!*r) co_return std::unexpected(std::move(r->error().message));
  co_return std::move(**r);
}

asio::awaitable<std::expected<json, std::string>> ChromiumHost::evaluate(WinPtr w, std::string expression, bool gesture) {
  json params = {{"expression", std::move(expression)}, {"returnByValue", true}, {"userGesture", gesture}, {"awaitPromise", true}};
  auto r = co_await acall("Runtime.evaluate", std::move(params), session_of(w));
  if (!r) co_return std::unexpected(r.error());
  if (r->contains("exceptionDetails"))
    co_return std::unexpected((*r)["exceptionDetails"].value("text", std::string("the page threw")));
  co_return r->contains("result") ? (*r)["result"].value("value", json()) : json();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::attach_window(WinPtr w, bool navigate) {
  json attach = {{"targetId", w->target_id}, {"flatten", true}};
  auto att = co_await acall("Target.attachToTarget", std::move(attach));
  if (!att) co_return std::unexpected(att.error());
  const std::string session = (*att)["sessionId"].get<std::string>();
  {
    std::lock_guard lock(mu_);
    w->session = session;
  }
  // The session's commands are answered in order: the last one's answer says the others took effect. The
  // Runtime domain stays off: nothing here reads its events, and each console line of the page would
  // cross the pipe.
  if (w->options.remote) (void)co_await acall("Page.enable", json::object(), session);
  else cdp_->notify("Page.enable", json::object(), session);
  if (!w->options.remote) {
    // The window's theme, sent before its document: the pages' colour-scheme queries answer it, not the
    // desktop's (the interface is drawn light; a dark desktop would turn only some of its parts dark).
    const std::string& theme = w->options.theme.empty() ? manifest_.main_window.theme : w->options.theme;
    if (!theme.empty()) {
      json feature = {{"name", "prefers-color-scheme"}, {"value", theme}};
      cdp_->notify("Emulation.setEmulatedMedia", {{"features", json::array({std::move(feature)})}}, session);
    }
    const bool grant = w->label == "main" || w->label == "call";
    if (grant) w->token = ipc_->issue_token(w->label);
    auto script = page_script(settings_.origin, ipc_->origin(), w->token, w->label, w->options.title);
    json script_source = {{"source", script}};
    if (navigate) {
      // The script is answered only once the browser's first page can take it, well after the navigation
      // could have started: the navigation starts now, its document waits at the window's gate.
      auto registered = std::make_shared<platform::OneValue<bool>>();
      cdp_->call_async("Page.addScriptToEvaluateOnNewDocument", std::move(script_source), session,
                       [registered](std::expected<json, devtools::CallError> r) { registered->set(r.has_value()); });
      cdp_->notify("Page.navigate", {{"url", content_url(settings_.origin, w->options)}}, session);
      (void)co_await registered->get(10s);
    } else {
      (void)co_await acall("Page.addScriptToEvaluateOnNewDocument", std::move(script_source), session);
    }
  }
  // Anything queued before the session existed goes now.
  w->pushes->attach(session);
  co_return std::expected<void, std::string>();
}


asio::awaitable<void> ChromiumHost::create_manifest_windows() {
  // The browser opened its app window at start: it becomes "main".
  std::string target;
  for (int attempt = 0; attempt < 100 && target.empty(); ++attempt) {
    if (attempt) co_await platform::pause(50ms);
    // The start asked already, with the interception; its answer is usually in by now.
    std::expected<json, std::string> targets = std::unexpected(std::string());
    if (attempt == 0 && first_targets_) {
      auto first = co_await first_targets_->get(10s);
      if (first && *first) targets = std::move(**first);
    }
    if (!targets) targets = co_await acall("Target.getTargets");
    if (targets)
      for (auto& t : (*targets)["targetInfos"])
        if (t.value("type", "") == "page") {
          target = t.value("targetId", "");
          break;
        }
  }
  if (target.empty()) {
    fatal_("the web view opened no window");
    co_return;
  }
  auto w = std::make_shared<Win>();
  w->pushes = make_push_queue();
  w->label = "main";
  w->options = manifest_.main_window;
  w->options.label = "main";
  w->target_id = target;
  {
    std::lock_guard lock(mu_);
    windows_["main"] = w;
  }
  // The browser shows this one window now: the desktop's window is the one its process shows, found on
  // the pool while the page is attached. A search by a changed title would wait until the desktop saw the
  // title, and a page loading meanwhile may set its own.
  using Found = std::optional<platform::desktop::NativeWindow>;
  auto search = std::make_shared<platform::OneValue<Found>>();
  if (!settings_.headless)
    asio::post(pool_, [search, pid = browser_pid_.load()] {
      Found found;
      if (platform::desktop::available())
        if (auto f = platform::desktop::find_only_window_of(pid, 2s)) found = *f;
      search->set(found);
    });
  else
    search->set(std::nullopt);
  // The page's navigation goes out with its script; its document is answered once the script and the
  // grants are in.
  w->documents.close();
  auto attached = co_await attach_window(w, true);
  if (!attached) {
    w->documents.open();
    fatal_("the main window cannot be reached: " + attached.error());
    co_return;
  }
  co_await settle_grants();
  w->documents.open();
  // Sized and placed while the page loads: done well before its first frame, so it lays out once.
  co_await fit_new_window(w);
  Found native;
  if (auto got = co_await search->get(5s); got) native = *got;
  if (native) {
    auto turn = co_await searching_.enter(5s);
    if (turn && !w->native) w->native = *native;
  }
  // The minimum size needs the desktop's window, not the page.
  if (w->options.resizable && (w->options.min_width || w->options.min_height))
    (void)co_await async_set_resizable("main", true);
}


// Inner size from the options (or the saved state), the frame measured in the page, and centring.
asio::awaitable<void> ChromiumHost::fit_new_window(WinPtr w) {
  // Measured in whichever page shows: a page that goes meanwhile fails the measure, which is made again.
  std::expected<json, std::string> m = std::unexpected(std::string());
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt) co_await platform::pause(20ms);
    m = co_await evaluate(w, "[outerWidth-innerWidth, outerHeight-innerHeight, devicePixelRatio, screen.availLeft||0,"
                             " screen.availTop||0, screen.availWidth, screen.availHeight]");
    if (m && m->is_array() && m->size() == 7) break;
  }
  if (m && m->is_array() && m->size() == 7) {
    w->frame_w = std::max(0, (*m)[0].get<int>());
    w->frame_h = std::max(0, (*m)[1].get<int>());
    w->scale = (*m)[2].get<double>() > 0 ? (*m)[2].get<double>() : 1.0;
  }
  double width = w->options.width, height = w->options.height;
  if (w->options.min_width) width = std::max(width, *w->options.min_width);
  if (w->options.min_height) height = std::max(height, *w->options.min_height);
  std::optional<WindowState> saved;
  {
    // The main thread writes it when a window goes; this runs on whichever thread opens the window.
    std::lock_guard lock(mu_);
    if (auto it = saved_state_.find(w->label); it != saved_state_.end()) saved = it->second;
  }
  if (saved) {
    auto& s = *saved;
    double iw = s.width / w->scale, ih = s.height / w->scale;
    if (w->options.min_width) iw = std::max(iw, *w->options.min_width);
    if (w->options.min_height) ih = std::max(ih, *w->options.min_height);
    json normal = {{"windowState", "normal"}};
    (void)co_await set_bounds(w, std::move(normal));
    json placed = {{"left", static_cast<int>(s.x / w->scale)}, {"top", static_cast<int>(s.y / w->scale)},
                   {"width", static_cast<int>(iw) + w->frame_w}, {"height", static_cast<int>(ih) + w->frame_h}};
    (void)co_await set_bounds(w, std::move(placed));
    json maximized = {{"windowState", "maximized"}};
    if (s.maximized) (void)co_await set_bounds(w, std::move(maximized));
    co_return;
  }
  json b = {{"width", static_cast<int>(width) + w->frame_w}, {"height", static_cast<int>(height) + w->frame_h}};
  if (w->options.x && w->options.y) {
    b["left"] = static_cast<int>(*w->options.x);
    b["top"] = static_cast<int>(*w->options.y);
  } else if (m && m->is_array() && m->size() == 7) {
    int ax = (*m)[3].get<int>(), ay = (*m)[4].get<int>(), aw = (*m)[5].get<int>(), ah = (*m)[6].get<int>();
    b["left"] = ax + std::max(0, aw - b["width"].get<int>()) / 2;
    b["top"] = ay + std::max(0, ah - b["height"].get<int>()) / 2;
  }
  (void)co_await set_bounds(w, b);
}

void ChromiumHost::on_target_created(const json& info) {
  if (info.value("type", "") != "page") return;
  const std::string target = info.value("targetId", "");
  const std::string opener = info.value("openerId", "");
  std::shared_ptr<PendingWindow> claim;
  {
    std::lock_guard lock(mu_);
    for (auto& [_, w] : windows_)
      if (w->target_id == target) return;  // ours already
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if ((*it)->opener_target == opener) {
        claim = *it;
        pending_.erase(it);
        break;
      }
  }
  if (claim) {
    // A window whose opener gave up waiting is not the application's: it goes like any other.
    if (claim->target(target)) return;
    cdp_->notify("Target.closeTarget", {{"targetId", target}});
    return;
  }
  if (!started_) return;
  // A tab or window the application did not ask for (Ctrl+T, Ctrl+N, target=_blank): closed at once.
  cdp_->notify("Target.closeTarget", {{"targetId", target}});
}

void ChromiumHost::on_target_destroyed(const std::string& target) {
  auto w = find_by_target(target);
  if (w) window_destroyed(w);
}

void ChromiumHost::fire(const WinPtr& w, WindowEvent ev) {
  std::vector<std::function<void(WindowEvent)>> handlers;
  {
    std::lock_guard lock(mu_);
    handlers = w->handlers;
  }
  for (auto& h : handlers) h(ev);
  if (window_event_) window_event_(*this, w->label, ev);
}

void ChromiumHost::window_destroyed(const WinPtr& w) {
  {
    std::lock_guard lock(mu_);
    if (w->destroyed) return;
    w->destroyed = true;
  }
  w->pushes->stop();
  if (ipc_) ipc_->revoke_window(w->label);
  if (w->bounds) {
    {
      std::lock_guard lock(mu_);
      saved_state_[w->label] = kept_state(*w);
    }
    if (w->label == "main") save_state();
  }
  fire(w, WindowEvent::Destroyed);
  plugins::forget_window_listeners(w->label);
  std::lock_guard lock(mu_);
  windows_.erase(w->label);
}

// ---- windows ------------------------------------------------------------------------------------------------

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_create_window(WindowOptions options) {
  using Result = std::expected<void, std::string>;
  if (options.label.empty()) co_return std::unexpected(std::string("a window needs a label"));
  if (options.remote && url_scheme(options.url) != "https" && !options.navigation_filter)
    co_return std::unexpected(fmt::format("not an https address: {}", options.url));
  // One window opens at a time: the new page is claimed by the window that opened it.
  auto turn = co_await opening_.enter(30s);
  if (!turn) co_return std::unexpected(std::string("the window could not be opened: another window is still opening"));
  // Opened from an application window of the same browser, as an app-style popup.
  WinPtr opener = find("main");
  if (!opener || opener->options.remote) {
    for (auto& w : app_windows()) {
      opener = w;
      break;
    }
  }
  if (!opener) co_return std::unexpected(std::string("no application window to open a window from"));
  auto w = std::make_shared<Win>();
  w->pushes = make_push_queue();
  w->label = options.label;
  w->options = options;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(options.label);
    if (it != windows_.end() && !it->second->destroyed)
      co_return std::unexpected(fmt::format("a window with the label `{}` already exists", options.label));
  }
  auto pending = std::make_shared<PendingWindow>();
  pending->name = fmt::format("tavlo-win-{}", ++window_seq_);
  pending->opener_target = opener->target_id;
  double width = options.width, height = options.height;
  if (options.min_width) width = std::max(width, *options.min_width);
  if (options.min_height) height = std::max(height, *options.min_height);
  // about:blank first: the window is ours (attached, filtered, given its script) before its content loads.
  auto features = fmt::format("popup,width={},height={}", static_cast<int>(width), static_cast<int>(height));
  const std::string open_expression =
      fmt::format("!!window.open('about:blank', {}, {})", js_string(pending->name), js_string(features));
  // The page is asked to open the window and the new page's target is awaited, within one deadline; the
  // claim is in place before the page is asked, as the target may arrive before the evaluation's answer.
  using Opened = std::expected<std::string, std::string>;
  platform::StartDelivery<Opened> start = [&](platform::Deliver<Opened> deliver) -> std::function<void()> {
    pending->target = [deliver](std::string t) { return deliver(Opened(std::move(t))); };
    {
      std::lock_guard lock(mu_);
      pending_.push_back(pending);
    }
    json params = {{"expression", open_expression}, {"returnByValue", true}, {"userGesture", true}, {"awaitPromise", true}};
    cdp_->call_async("Runtime.evaluate", std::move(params), session_of(opener),
                     [deliver](std::expected<json, devtools::CallError> r) {
                       if (!r) deliver(std::unexpected(r.error().message));
                       else if (r->contains("exceptionDetails"))
                         deliver(std::unexpected((*r)["exceptionDetails"].value("text", std::string("the page threw"))));
                     });
    return [this, pending] {
      std::lock_guard lock(mu_);
      std::erase(pending_, pending);
    };
  };
  auto opened = co_await platform::await_delivery<Opened>(std::move(start), 10s);
  if (!opened || !*opened) {
    std::lock_guard lock(mu_);
    std::erase(pending_, pending);
    co_return std::unexpected("the window could not be opened" + (opened ? ": " + opened->error() : std::string()));
  }
  const std::string target = **opened;
  w->target_id = target;
  {
    std::lock_guard lock(mu_);
    windows_[options.label] = w;
  }
  auto attached = co_await attach_window(w);
  if (!attached) {
    cdp_->notify("Target.closeTarget", {{"targetId", w->target_id}});
    std::lock_guard lock(mu_);
    windows_.erase(options.label);
    co_return std::unexpected(attached.error());
  }
  // The new page must not reach back into the window that opened it.
  (void)co_await evaluate(w, "window.opener = null");
  co_await fit_new_window(w);
  // Stacking and a fixed size belong to the desktop's window, settled while the page is still blank.
  if (options.always_on_top) (void)co_await async_set_always_on_top(options.label, true);
  // So is the minimum: the window manager never lets the window be made smaller.
  if (!options.resizable || options.min_width || options.min_height)
    (void)co_await async_set_resizable(options.label, options.resizable);
  cdp_->notify("Page.navigate", {{"url", content_url(settings_.origin, options)}}, session_of(w));
  if (options.focus) (void)co_await async_focus_window(options.label);
  co_return Result();
}
asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_close_window(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto go = [this, w = *w] {
    if (w->destroyed) return;
    if (plugins::page_handles_close(w->label)) {
      emit_to(w->label, "window://close-requested", nullptr);
      return;
    }
    w->close_prevented = false;
    fire(w, WindowEvent::CloseRequested);
    // The close itself waits on the browser: away from the main thread.
    if (!w->close_prevented) asio::co_spawn(runtime_, async_destroy_window(w->label), asio::detached);
  };
  asio::post(main_, go);
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_destroy_window(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  json close = {{"targetId", (*w)->target_id}};
  auto r = co_await acall("Target.closeTarget", std::move(close));
  if (!r) co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<int, std::string>> ChromiumHost::window_id(WinPtr w) {
  if (w->window_id) co_return w->window_id.load();
  json which = {{"targetId", w->target_id}};
  auto r = co_await acall("Browser.getWindowForTarget", std::move(which));
  if (!r) co_return std::unexpected(r.error());
  w->window_id = (*r).value("windowId", 0);
  co_return w->window_id.load();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::set_bounds(WinPtr w, json bounds) {
  auto id = co_await window_id(w);
  if (!id) co_return std::unexpected(id.error());
  json params = {{"windowId", *id}, {"bounds", std::move(bounds)}};
  auto r = co_await acall("Browser.setWindowBounds", std::move(params));
  if (!r) co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<json, std::string>> ChromiumHost::window_bounds(WinPtr w) {
  auto id = co_await window_id(w);
  if (!id) co_return std::unexpected(id.error());
  json params = {{"windowId", *id}};
  auto b = co_await acall("Browser.getWindowBounds", std::move(params));
  if (!b) co_return std::unexpected(b.error());
  co_return (*b)["bounds"];
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_show_window(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto id = co_await window_id(*w);
  if (!id) co_return std::unexpected(id.error());
  json params = {{"windowId", *id}};
  auto b = co_await acall("Browser.getWindowBounds", std::move(params));
  if (b && (*b)["bounds"].value("windowState", "") == "minimized") {
    json normal = {{"windowState", "normal"}};
    auto r = co_await set_bounds(*w, std::move(normal));
    co_return r;
  }
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_focus_window(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  (void)co_await async_show_window(label);
  json activate = {{"targetId", (*w)->target_id}};
  auto r = co_await acall("Target.activateTarget", std::move(activate));
  (void)co_await acall("Page.bringToFront", json::object(), session_of(*w));
  if (!r) co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<PhysicalRect, std::string>> ChromiumHost::async_outer_rect(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto b = co_await window_bounds(*w);
  if (!b) co_return std::unexpected(b.error());
  auto& bb = *b;
  double s = (*w)->scale;
  co_return PhysicalRect{static_cast<std::int32_t>(std::lround(bb.value("left", 0) * s)),
                         static_cast<std::int32_t>(std::lround(bb.value("top", 0) * s)),
                         static_cast<std::uint32_t>(std::lround(bb.value("width", 0) * s)),
                         static_cast<std::uint32_t>(std::lround(bb.value("height", 0) * s))};
}

asio::awaitable<std::expected<PhysicalRect, std::string>> ChromiumHost::async_inner_rect(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto outer = co_await async_outer_rect(label);
  if (!outer) co_return outer;
  auto m = co_await evaluate(*w, "[innerWidth, innerHeight, devicePixelRatio]");
  if (!m || !m->is_array() || m->size() != 3) co_return std::unexpected(m ? std::string("no answer") : m.error());
  double s = (*m)[2].get<double>();
  auto iw = static_cast<std::uint32_t>(std::lround((*m)[0].get<double>() * s));
  auto ih = static_cast<std::uint32_t>(std::lround((*m)[1].get<double>() * s));
  std::int32_t side = outer->width > iw ? static_cast<std::int32_t>(outer->width - iw) / 2 : 0;
  std::int32_t top = outer->height > ih ? static_cast<std::int32_t>(outer->height - ih) - side : 0;
  co_return PhysicalRect{outer->x + side, outer->y + top, iw, ih};
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_set_inner_size(std::string label, double width,
                                                                                     double height) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto& o = (*w)->options;
  if (o.min_width) width = std::max(width, *o.min_width);
  if (o.min_height) height = std::max(height, *o.min_height);
  if (o.max_width) width = std::min(width, *o.max_width);
  if (o.max_height) height = std::min(height, *o.max_height);
  json normal = {{"windowState", "normal"}};
  (void)co_await set_bounds(*w, std::move(normal));
  json size = {{"width", static_cast<int>(std::lround(width)) + (*w)->frame_w},
               {"height", static_cast<int>(std::lround(height)) + (*w)->frame_h}};
  auto r = co_await set_bounds(*w, std::move(size));
  co_return r;
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_set_outer_position(std::string label,
                                                                                         std::int32_t x, std::int32_t y) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  double s = (*w)->scale;
  json place = {{"left", static_cast<int>(std::lround(x / s))}, {"top", static_cast<int>(std::lround(y / s))}};
  auto r = co_await set_bounds(*w, std::move(place));
  co_return r;
}

// The desktop's window of a browser window. The browser does not name it, so the page is given a title
// no other window has for a moment, and the desktop is searched for it; the page's title comes back.
asio::awaitable<std::expected<platform::desktop::NativeWindow, std::string>> ChromiumHost::native_window(WinPtr w) {
  namespace desktop = platform::desktop;
  using Result = std::expected<desktop::NativeWindow, std::string>;
  // One search at a time: two marks on one page would hide each other.
  auto turn = co_await searching_.enter(30s);
  if (!turn) co_return std::unexpected(std::string("the desktop is still being searched for another window"));
  if (w->native && desktop::window_exists(w->native)) co_return Result(w->native);
  w->native = 0;
  if (w->native_unknown || settings_.headless || !desktop::available())
    co_return std::unexpected(std::string("the window is not on a desktop display"));
  static std::atomic<std::uint64_t> seq{0};
  const std::string mark = fmt::format("tavlo-window-{}-{}-{}", ::getpid(), ++seq,
                                       std::chrono::steady_clock::now().time_since_epoch().count());
  auto was = co_await evaluate(w, fmt::format("(() => {{ const was = document.title; document.title = {}; return was; }})()",
                                              js_string(mark)));
  if (!was) co_return std::unexpected(was.error());
  // The window manager names the window after a moment: looked for again on a timer, at most 3 s.
  std::expected<desktop::NativeWindow, std::string> found = desktop::find_window_titled(mark, 0ms);
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (!found && std::chrono::steady_clock::now() < until) {
    co_await platform::pause(20ms);
    found = desktop::find_window_titled(mark, 0ms);
  }
  const std::string title = was->is_string() ? was->get<std::string>() : std::string();
  (void)co_await evaluate(w, fmt::format("if (document.title === {}) document.title = {}", js_string(mark), js_string(title)));
  if (!found) {
    // The browser draws its windows elsewhere (Wayland of its own): a second search would only wait again.
    w->native_unknown = true;
    co_return std::unexpected(found.error());
  }
  w->native = *found;
  co_return Result(w->native);
}

asio::awaitable<std::expected<WindowFlags, std::string>> ChromiumHost::async_window_flags(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  WindowFlags f;
  auto b = co_await window_bounds(*w);
  if (!b) co_return std::unexpected(b.error());
  auto state = b->value("windowState", "normal");
  f.fullscreen = state == "fullscreen";
  f.maximized = state == "maximized";
  f.minimized = state == "minimized";
  f.visible = !f.minimized;
  auto m = co_await evaluate(*w, "[document.hasFocus(), document.title, devicePixelRatio]");
  if (m && m->is_array() && m->size() == 3) {
    f.focused = (*m)[0].get<bool>();
    f.title = (*m)[1].get<std::string>();
    f.scale = (*m)[2].get<double>();
  }
  f.resizable = (*w)->resizable;
  f.always_on_top = (*w)->always_on_top;
  f.decorated = true;
  co_return f;
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_set_title(std::string label, std::string title) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto r = co_await evaluate(*w, "document.title = " + js_string(title));
  if (!r) co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_set_fullscreen(std::string label, bool on) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  json state = {{"windowState", on ? "fullscreen" : "normal"}};
  auto r = co_await set_bounds(*w, std::move(state));
  co_return r;
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_set_always_on_top(std::string label, bool on) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  (*w)->always_on_top = on;
  // Without a desktop display (headless, Wayland alone) the flag is all there is.
  auto native = co_await native_window(*w);
  if (native) (void)platform::desktop::set_above(*native, on);
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_set_resizable(std::string label, bool on) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  (*w)->resizable = on;
  auto native = co_await native_window(*w);
  if (!native) co_return std::expected<void, std::string>();
  // A resizable window keeps its own minimum, in physical pixels of the desktop's window, which holds the
  // page's viewport and nothing else (the window manager draws the frame around it).
  const auto& o = (*w)->options;
  const double s = (*w)->scale;
  std::optional<std::uint32_t> min_w, min_h;
  if (o.min_width) min_w = static_cast<std::uint32_t>(std::lround(*o.min_width * s));
  if (o.min_height) min_h = static_cast<std::uint32_t>(std::lround(*o.min_height * s));
  (void)platform::desktop::set_resizable(*native, on, min_w, min_h);
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_toggle_maximize(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto b = co_await window_bounds(*w);
  if (!b) co_return std::unexpected(b.error());
  bool maximized = b->value("windowState", "") == "maximized";
  json state = {{"windowState", maximized ? "normal" : "maximized"}};
  auto r = co_await set_bounds(*w, std::move(state));
  co_return r;
}

asio::awaitable<std::expected<void, std::string>> ChromiumHost::async_center_window(std::string label) {
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  auto mon = co_await async_current_monitor(label);
  auto outer = co_await async_outer_rect(label);
  if (!mon || !*mon || !outer) co_return std::unexpected(std::string("the window's screen is unknown"));
  auto& wa = (**mon).work_area;
  std::int32_t x = wa.x + static_cast<std::int32_t>(wa.width > outer->width ? (wa.width - outer->width) / 2 : 0);
  std::int32_t y = wa.y + static_cast<std::int32_t>(wa.height > outer->height ? (wa.height - outer->height) / 2 : 0);
  auto r = co_await async_set_outer_position(label, x, y);
  co_return r;
}

// Geometry is watched here: Moved and Resized events, the minimum size (the browser knows none), and
// the state that ".window-state.json" keeps.
void ChromiumHost::poll_windows() {
  if (exiting_) return;
  std::vector<WinPtr> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [_, w] : windows_)
      if (!w->destroyed && w->window_id) all.push_back(w);
  }
  for (auto& w : all) {
    cdp_->call_async("Browser.getWindowBounds", {{"windowId", w->window_id.load()}}, {},
                     [this, w](std::expected<json, devtools::CallError> r) {
                       if (!r) return;
                       auto b = (*r)["bounds"];
                       asio::post(main_, [this, w, b] {
                         if (w->destroyed) return;
                         double s = w->scale;
                         PhysicalRect now{static_cast<std::int32_t>(std::lround(b.value("left", 0) * s)),
                                          static_cast<std::int32_t>(std::lround(b.value("top", 0) * s)),
                                          static_cast<std::uint32_t>(std::lround(b.value("width", 0) * s)),
                                          static_cast<std::uint32_t>(std::lround(b.value("height", 0) * s))};
                         auto state = b.value("windowState", "normal");
                         w->window_state = state;
                         if (state == "normal") {
                           int iw = b.value("width", 0) - w->frame_w, ih = b.value("height", 0) - w->frame_h;
                           auto& o = w->options;
                           if ((o.min_width && iw < *o.min_width) || (o.min_height && ih < *o.min_height)) {
                             int nw = static_cast<int>(std::max<double>(iw, o.min_width.value_or(0))) + w->frame_w;
                             int nh = static_cast<int>(std::max<double>(ih, o.min_height.value_or(0))) + w->frame_h;
                             cdp_->notify("Browser.setWindowBounds",
                                          {{"windowId", w->window_id.load()}, {"bounds", {{"width", nw}, {"height", nh}}}});
                             // What the window becomes, not the size it briefly had.
                             now.width = static_cast<std::uint32_t>(std::lround(nw * s));
                             now.height = static_cast<std::uint32_t>(std::lround(nh * s));
                           }
                         }
                         auto before = w->bounds;
                         if (state == "normal") w->bounds = now;
                         if (before && state == "normal") {
                           if (before->x != now.x || before->y != now.y) fire(w, WindowEvent::Moved);
                           if (before->width != now.width || before->height != now.height)
                             fire(w, WindowEvent::Resized);
                         }
                       });
                     });
  }
  poll_timer_->expires_after(400ms);
  poll_timer_->async_wait([this](const boost::system::error_code& ec) {
    if (!ec) poll_windows();
  });
}

void ChromiumHost::save_state() {
  if (!data_dir_) return;
  // Only the application's windows; the sign-in windows are sized anew each time.
  std::map<std::string, WindowState> keep;
  {
    std::lock_guard lock(mu_);
    for (auto& [label, w] : windows_)
      if (!w->destroyed && w->bounds) saved_state_[label] = kept_state(*w);
    for (auto& [label, s] : saved_state_)
      if (label.rfind("sign-in", 0) != 0) keep[label] = s;
  }
  (void)save_window_state(*data_dir_ / kWindowStateFile, keep);
}
}  // namespace tavlo::shell::chromium
