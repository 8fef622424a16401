// The desktop shell on Linux: a Chromium-family browser as the web view, driven over the DevTools
// protocol through a pipe; the application's pages served by request interception; the command channel
// on a loopback HTTP server; pushes by batched Runtime.evaluate.
#include "shell/host.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "platform/desktop_windows.hpp"
#include "platform/folders.hpp"
#include "platform/single_instance.hpp"
#include "shell/capabilities.hpp"
#include "shell/cdp.hpp"
#include "shell/cdp_pipe.hpp"
#include "shell/ipc_server.hpp"
#include "shell/manifest.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/window_state.hpp"

// Runs a browser process as the application's window system and answers for it on one main loop.
// Builder::build settles which process runs and hands its parts to ChromiumHost, whose run()
// starts the runtime threads, the command channel, the browser and then the loop. Browser events
// arrive on a reader thread, which answers paused requests with notifications and posts window
// work to the main loop. Commands travel from the channel to the main loop, and those that wait on
// the browser move on to a strand of the pool. Windows live in one map under mu_, and exit runs
// through exit_requested and begin_exit.
extern char** environ;

namespace tavlo::shell {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// ---- small helpers ------------------------------------------------------------------------------------

std::string base64(const std::uint8_t* data, std::size_t n) {
  // The standard base64 alphabet, indexed by a 6-bit value from 0 to 63. The protocol carries
  // response bodies as base64 text, which is what serve() needs this for.
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8. The size
  // is exact, so the string does not grow during the loop.
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < n because n - 2 would wrap around for an input shorter than two bytes. An
  // empty input skips the loop and both tails and gives an empty string.
  for (; i + 2 < n; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(t[v >> 18]);
    out.push_back(t[(v >> 12) & 63]);
    out.push_back(t[(v >> 6) & 63]);
    out.push_back(t[v & 63]);
  }
  // One byte is left over: its 8 bits fill two characters and "==" pads the group, so the byte "M"
  // becomes "TQ==".
  if (i + 1 == n) {
    std::uint32_t v = data[i] << 16;
    out.push_back(t[v >> 18]);
    out.push_back(t[(v >> 12) & 63]);
    out += "==";
  } else if (i + 2 == n) {
    // Two bytes are left over: 16 bits fill three characters and one "=" pads them, so "Ma"
    // becomes "TWE=".
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(t[v >> 18]);
    out.push_back(t[(v >> 12) & 63]);
    out.push_back(t[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// The scheme of an absolute URL, lowercased; "" when the text does not start with one.
std::string url_scheme(std::string_view url) {
  // The text before the first colon counts as a scheme only when each character is allowed there,
  // so "/a:b" gives "" because of the slash. The result is lowercased, which lets callers compare
  // it with plain literals.
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string s;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // A scheme starts with a letter; digits, "+", "-" and "." are accepted from the second
    // character on.
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return s;
}

// "https://host:port" of an http(s) URL, lowercased host; "" otherwise.
std::string url_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https") return {};
  auto rest = url.substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  // The authority ends at the first slash, question mark or hash. Without any of them
  // find_first_of gives npos and substr takes the whole rest.
  auto end = rest.find_first_of("/?#");
  std::string host(rest.substr(0, end));
  // User information before the last "@" is dropped, so that a name placed in front of the host
  // cannot pass for the host when origins are compared.
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The scheme's default port is removed, so an address that spells out ":443" equals the same
  // origin without it. Other ports stay part of the origin.
  if (scheme == "https" && host.size() > 4 && host.ends_with(":443")) host.resize(host.size() - 4);
  if (scheme == "http" && host.size() > 3 && host.ends_with(":80")) host.resize(host.size() - 3);
  return scheme + "://" + host;
}

// The path and query of an URL on our origin.
std::string url_path(std::string_view url, std::string_view origin) {
  // The address must already have been matched to the origin: the cut is made by length alone, and
  // substr throws when the address is shorter. With the origin removed, "/app?x=1#top" becomes
  // "/app?x=1".
  auto rest = url.substr(origin.size());
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.empty()) return "/";
  return std::string(rest);
}

// Quotes text as a JSON string, which is also a JavaScript string literal, so titles, tokens and
// labels can be put into scripts without ending the literal early. Invalid UTF-8 becomes the
// replacement character instead of making dump() throw.
std::string js_string(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

bool running_as_root() { return ::geteuid() == 0; }

// "it_IT.UTF-8@euro" -> "it-IT"; "" when the value names no language.
std::string language_tag(std::string_view locale) {
  // The codeset and the modifier are cut at whichever of "." and "@" comes first, which leaves
  // "it_IT" of the example.
  locale = locale.substr(0, locale.find_first_of(".@"));
  auto bar = locale.find('_');
  auto lang = locale.substr(0, bar), region = bar == std::string_view::npos ? std::string_view() : locale.substr(bar + 1);
  auto all = [](std::string_view v, int (*is)(int)) {
    return std::ranges::all_of(v, [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
  };
  // A language is two or three lowercase letters. That length check is what turns away "C" with
  // one letter and "POSIX" with five.
  if (lang.size() < 2 || lang.size() > 3 || !all(lang, ::islower)) return {};
  if (bar == std::string_view::npos) return std::string(lang);
  // A region is two capitals or three digits, so "es_419" becomes "es-419". With any other region
  // the whole value is refused, not cut down to its language.
  if (!((region.size() == 2 && all(region, ::isupper)) || (region.size() == 3 && all(region, ::isdigit)))) return {};
  return fmt::format("{}-{}", lang, region);
}

// A page that the browser opens as an application window (it does not for about:blank), titled for the
// moment before the first page of the application loads.
std::string start_page(const std::string& title) {
  std::string url = "data:text/html,<title>";
  // Letters, digits and spaces stay; each other byte is percent-encoded, so "A&B" becomes "A%26B"
  // and a title cannot close the tag or end the URL. The unsigned loop variable keeps bytes above
  // 127 in the range that isalnum accepts and prints them as two hex digits.
  for (unsigned char c : title) url += std::isalnum(c) || c == ' ' ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  return url + "</title>";
}

// Hands an address to the desktop's opener without holding up the caller, which can be the thread
// that reads browser events. Failures are not reported.
void open_externally(const std::string& url) {
  auto scheme = url_scheme(url);
  // Four schemes pass and the rest is dropped silently. The addresses come from pages, and
  // xdg-open would otherwise start whatever program is registered for any scheme at all.
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return;
  // The thread owns a copy of the address, because argv points into it and the caller's string may
  // be gone by then. It waits for the child so that no zombie stays behind.
  std::thread([url] {
    pid_t pid = 0;
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Closes descriptors from 3 upwards in the child, so that the opener and the program it starts
    // inherit no pipe or socket of the shell.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
  }).detach();
}

// A chosen path is returned unchecked, so a wrong one shows up as a start error in start_browser.
// Otherwise the first executable candidate wins, which makes the order of the list the order of
// preference.
std::optional<fs::path> find_browser(const fs::path& chosen) {
  if (!chosen.empty()) return chosen;
  static const char* candidates[] = {
      "/opt/google/chrome/chrome",       "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",
      "/opt/microsoft/msedge/msedge",    "/usr/bin/microsoft-edge-stable", "/usr/bin/microsoft-edge",
      "/opt/brave.com/brave/brave",      "/usr/bin/brave-browser",        "/usr/bin/brave",
      "/usr/bin/chromium",               "/usr/bin/chromium-browser",
  };
  for (const char* c : candidates)
    if (::access(c, X_OK) == 0) return fs::path(c);
  return std::nullopt;
}

// The path of the running executable by way of the /proc link; an empty path when the link cannot
// be read, which makes register_scheme_handler give up.
fs::path self_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

// Quotes an argument for the Exec line of a .desktop file: inside double quotes the quote,
// backtick, dollar sign and backslash each need a backslash, so a$b becomes "a\$b".
std::string desktop_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Registers the executable as the handler of the deep-link schemes: a .desktop file in the user's
// applications folder and the default handler entry for each x-scheme-handler type.
void register_scheme_handler(const Manifest& manifest) {
  // Without schemes, a data folder or a known executable there is nothing to register, and the
  // function returns without a message. It blocks on child processes, which is why run() puts it
  // on the pool.
  if (manifest.deep_link_schemes.empty()) return;
  auto data = platform::data_home();
  auto exe = self_exe();
  if (!data || exe.empty()) return;
  auto dir = *data / "applications";
  std::string name = (manifest.identifier.empty() ? std::string("tavlo") : manifest.identifier) + ".desktop";
  std::string mime;
  // Each type ends with a semicolon, the list form of .desktop files: schemes a and b give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (auto& s : manifest.deep_link_schemes) mime += "x-scheme-handler/" + s + ";";
  std::string content = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nTerminal=false\nNoDisplay=true\n"
      "MimeType={}\nStartupWMClass=Tavlo\n",
      manifest.product_name.empty() ? "Tavlo" : manifest.product_name, desktop_quote(exe.string()), mime);
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto file = dir / name;
  {
    // The file is compared with what would be written. The Exec line holds the executable's path,
    // so a moved program differs here and is registered again, while an unchanged one skips the
    // write and the xdg-mime processes.
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    if (in && ss.str() == content) return;  // already registered by this executable
  }
  {
    std::ofstream out(file, std::ios::trunc);
    out << content;
  }
  // One xdg-mime process per scheme, each waited for before the next starts. The file is on disk
  // by now, since the command refers to it by name.
  for (auto& s : manifest.deep_link_schemes) {
    pid_t pid = 0;
    std::string type = "x-scheme-handler/" + s;
    std::vector<char*> argv{const_cast<char*>("xdg-mime"), const_cast<char*>("default"),
                            const_cast<char*>(name.c_str()), const_cast<char*>(type.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (posix_spawnp(&pid, "xdg-mime", &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
  }
}

// ---- the script every application page gets before its own scripts ----------------------------------

std::string page_script(const std::string& origin, const std::string& ipc, const std::string& token,
                        const std::string& label, const std::string& title) {
  // Without a token the configuration is null and the page gets no __TAVLO__ object, so a window
  // that attach_window gave no token has neither the channel's address nor a credential.
  std::string cfg = token.empty() ? std::string("null")
                                  : fmt::format("Object.freeze({{ipc:{},token:{},label:{}}})", js_string(ipc),
                                                js_string(token), js_string(label));
  // The doubled braces are fmt's escape for single ones in the script. The origin test comes first
  // because the script also runs in frames and documents of other origins. Batches that arrive
  // before the page calls __tavloListen wait in its queue and are then delivered in order, so
  // pushes sent while the page loads are not lost.
  return fmt::format(R"JS((() => {{
  if (location.origin !== {origin}) return;
  const cfg = {cfg};
  const def = (name, value) => Object.defineProperty(window, name, {{ value, enumerable: false, configurable: false, writable: false }});
  if (cfg) def("__TAVLO__", cfg);
  let queue = [], handler = null;
  def("__tavloDeliver", (batch) => {{
    if (!handler) {{ queue.push(batch); return; }}
    try {{ handler(batch); }} catch (e) {{ console.error(e); }}
  }});
  def("__tavloListen", (fn) => {{
    handler = fn;
    const pending = queue; queue = [];
    for (const b of pending) {{ try {{ fn(b); }} catch (e) {{ console.error(e); }} }}
  }});
  const title = {title};
  if (title && window === window.top) document.addEventListener("DOMContentLoaded", () => {{ if (!document.title) document.title = title; }});
  if (window === window.top) {{
    // A user's close of the window (title bar, Alt+F4, Ctrl+W) has to become a close request that the
    // application may hold back: the page asks the browser to confirm leaving and the shell answers
    // that question itself. The page's own navigations leave without asking.
    let leaving = false;
    if (window.navigation) navigation.addEventListener("navigate", (e) => {{
      if (e.destination.sameDocument || e.downloadRequest !== null) return;
      leaving = true;
      setTimeout(() => {{ leaving = false; }}, 0);
    }});
    addEventListener("beforeunload", (e) => {{
      if (leaving) return;
      e.preventDefault();
      e.returnValue = "";
    }});
  }}
}})();)JS",
                     fmt::arg("origin", js_string(origin)), fmt::arg("cfg", cfg), fmt::arg("title", js_string(title)));
}

// ---- the host ------------------------------------------------------------------------------------------

struct Win {
  // One browser window. Callbacks hold it by shared pointer, so it can outlive its entry in the
  // host's map; `destroyed` tells them that it is gone. The outbox, in_flight and the handlers are
  // touched under the host's mu_.
  std::string label;
  WindowOptions options;
  // Also the id of the window's top frame, which is how requests and navigation events of the
  // frame are matched to the window.
  std::string target_id;
  // Empty until attach_window succeeds. Pushes made before that stay in the outbox, since there is
  // no session to send them to.
  std::string session;
  std::string token;
  // The browser's number for the window, asked for on first need; 0 means not asked yet, and
  // poll_windows leaves such windows out.
  int window_id = 0;
  std::vector<std::function<void(WindowEvent)>> handlers;
  // pushes, in order
  std::deque<std::string> outbox;  // serialized batch items
  // True while one evaluate carries a batch. It is set under mu_ together with the decision to
  // send, so two threads cannot start two batches for one window.
  bool in_flight = false;
  // geometry seen by the last poll (outer, physical)
  std::optional<PhysicalRect> bounds;
  // The state at the last poll. The bounds above are stored only while it is "normal", so a
  // maximized window still remembers the place it returns to.
  std::string window_state = "normal";
  // Added to an inner size before the browser is asked for bounds and taken off again when a size
  // is saved.
  int frame_w = 0, frame_h = 0;  // outer minus inner, logical
  double scale = 1.0;
  bool resizable = true, always_on_top = false;
  platform::desktop::NativeWindow native = 0;  // the desktop's window, found on first need
  bool native_unknown = false;                  // searched for in vain: not searched again
  // Valid for one close request: close_window clears it before the handlers run and reads it
  // afterwards.
  bool close_prevented = false;
  bool destroyed = false;
  // The browser started a navigation of the top frame that has not landed yet (a reload from the
  // keyboard, or one the shell asked for): its confirmation question is not a close.
  std::atomic<bool> navigating{false};
};

// A window.open call that waits for its target. The reader thread fulfils the promise in
// on_target_created while create_window waits on the future.
struct PendingWindow {
  std::string name;          // the window.open name
  std::string opener_target;
  std::promise<std::string> target;  // target id
};

// Must be owned by a shared_ptr, because channel() calls shared_from_this(). build() sees to that
// and hands out a small holder in its place.
class ChromiumHost final : public Host, public App, public ChannelSink, public std::enable_shared_from_this<ChromiumHost> {
 public:
  // Takes the builder's parts by move. The manifest is held by reference and must outlive the
  // host. The work guards use main_ and runtime_, so both contexts have to stay declared before
  // the guards.
  ChromiumHost(Builder&& b, Context context, std::vector<std::string> argv,
               std::unique_ptr<platform::SingleInstance> single)
      : manifest_(*context.manifest), assets_(std::move(context.assets)), settings_(std::move(b.settings_)),
        on_second_instance_(std::move(b.on_second_instance_)), deep_links_(b.deep_links_),
        factories_(std::move(b.command_sets_)), invoke_(std::move(b.invoke_)),
        window_event_(std::move(b.window_event_)), setup_(std::move(b.setup_)), fatal_(std::move(b.fatal_)),
        argv_(std::move(argv)), single_(std::move(single)), main_work_(main_.get_executor()),
        runtime_work_(runtime_.get_executor()) {
    // The map is filled here and not changed afterwards, so managed_value can read it from any
    // thread without a lock.
    for (auto& [type, value] : b.managed_) managed_[type] = value;
    if (!settings_.data_dir.empty()) data_dir_ = settings_.data_dir;
    else data_dir_ = platform::app_data_dir(manifest_.identifier);
    if (!fatal_)
      fatal_ = [](const std::string& message) {
        std::fprintf(stderr, "thread 'main' panicked:\n%s\n", message.c_str());
        std::fflush(stderr);
        // _Exit skips destructors and exit handlers. The failure may strike while other threads
        // run and the browser is half started, where an orderly teardown could hang.
        std::_Exit(101);
      };
  }

  // Covers a host that was built but never run. After run() the same call finds the threads joined
  // and the pointers empty, and does nothing more.
  ~ChromiumHost() override { shutdown_threads(); }

  // ---- Host ----
  bool handed_over() const override { return false; }
  App& app() override { return *this; }
  int run(RunEventHandler on_run_event) override;

  // ---- App: threads and data ----
  asio::io_context& main_loop() override { return main_; }
  asio::io_context& runtime() override { return runtime_; }
  asio::thread_pool& blocking_pool() override { return pool_; }
  const Manifest& manifest() const override { return manifest_; }
  std::expected<fs::path, std::string> app_data_dir() const override { return data_dir_; }

  // ---- App: windows ----
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& [label, w] : windows_)
      if (!w->destroyed) out.push_back(label);
    return out;
  }
  bool has_window(const std::string& label) override { return find(label) != nullptr; }
  std::expected<void, std::string> create_window(const WindowOptions& options) override;
  std::expected<void, std::string> close_window(const std::string& label) override;
  std::expected<void, std::string> destroy_window(const std::string& label) override;
  std::expected<void, std::string> show_window(const std::string& label) override;
  std::expected<void, std::string> focus_window(const std::string& label) override;
  std::expected<PhysicalRect, std::string> inner_rect(const std::string& label) override;
  std::expected<PhysicalRect, std::string> outer_rect(const std::string& label) override;
  std::expected<void, std::string> set_inner_size(const std::string& label, double width, double height) override;
  std::expected<void, std::string> set_outer_position(const std::string& label, std::int32_t x, std::int32_t y) override;
  std::expected<std::optional<Monitor>, std::string> current_monitor(const std::string& label) override;
  std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
  std::expected<std::vector<Monitor>, std::string> available_monitors() override;
  std::expected<WindowFlags, std::string> window_flags(const std::string& label) override;
  std::expected<void, std::string> set_title(const std::string& label, const std::string& title) override;
  std::expected<void, std::string> set_fullscreen(const std::string& label, bool on) override;
  std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) override;
  std::expected<void, std::string> set_resizable(const std::string& label, bool on) override;
  std::expected<void, std::string> toggle_maximize(const std::string& label) override;
  std::expected<void, std::string> center_window(const std::string& label) override;
  void on_window_event(const std::string& label, std::function<void(WindowEvent)> handler) override {
    // find() takes mu_ and releases it again before the next line locks it. The mutex is not
    // recursive, so holding it across find() would deadlock.
    if (auto w = find(label)) {
      std::lock_guard lock(mu_);
      w->handlers.push_back(std::move(handler));
    }
  }

  // ---- App: events and channels ----
  void emit(const std::string& event, const json& payload) override {
    // Serialized once and shared by all windows, so the cost of a large payload does not grow with
    // their number. The "e" marks an event for the page's handler; channel_send uses "c".
    auto item = json::array({"e", event, payload}).dump(-1, ' ', false, json::error_handler_t::replace);
    // app_windows() returns a snapshot that leaves out remote windows. The lock is free again by
    // this point, which push() needs because it takes mu_ itself.
    for (auto& w : app_windows()) push(w, item);
  }
  void emit_to(const std::string& label, const std::string& event, const json& payload) override {
    if (auto w = find(label)) {
      // A remote page belongs to someone else, so events addressed to its window are dropped
      // without an error.
      if (w->options.remote) return;
      push(w, json::array({"e", event, payload}).dump(-1, ' ', false, json::error_handler_t::replace));
    }
  }
  std::expected<Channel, std::string> channel(const std::string& window, const json& value) override {
    const json* id = nullptr;
    if (value.is_object()) {
      auto it = value.find(Channel::key);
      if (it != value.end()) id = &*it;
    }
    // An id has to be an integer of zero or more: 3 passes, while -1, 1.5 and "3" are refused. The
    // second test is there because a JSON number built from a signed integer does not count as
    // unsigned even when it is positive.
    if (!id || !id->is_number_integer() || (!id->is_number_unsigned() && id->get<std::int64_t>() < 0))
      return std::unexpected("invalid value: " + value.dump(-1, ' ', false, json::error_handler_t::replace) +
                             ", expected a channel");
    return Channel(std::static_pointer_cast<ChannelSink>(shared_from_this()), window, id->get<std::uint64_t>());
  }
  void channel_send(const std::string& window, std::uint64_t id, json message) override {
    if (auto w = find(window))
      push(w, json::array({"c", id, std::move(message)}).dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void request_exit(int code) override {
    // Posted, so the request can come from any thread and the caller gets control back before the
    // exit handler runs.
    asio::post(main_, [this, code] { exit_requested(code); });
  }

  // ---- extensions reached through host.hpp ----
  std::shared_ptr<void> managed_value(std::type_index t) {
    auto it = managed_.find(t);
    return it == managed_.end() ? nullptr : it->second;
  }
  void prevent_close_of(const std::string& label) {
    if (auto w = find(label)) w->close_prevented = true;
  }
  const std::string& origin() const { return settings_.origin; }
  int browser_pid() const { return browser_pid_; }
  std::expected<void, std::string> add_set(std::unique_ptr<CommandSet> set) {
    if (!set) return std::unexpected(std::string("no command set"));
    // Names must be unique because run_command looks sets up by name. A set is not removed once it
    // is in, and run_command relies on that when it keeps a raw pointer in posted work.
    for (auto& s : sets_)
      if (s->name() == set->name()) return std::unexpected(fmt::format("the command set {} is already registered", set->name()));
    sets_.push_back(std::move(set));
    return {};
  }
  void on_second(std::vector<std::string> argv, std::string cwd) {
    if (on_second_instance_) on_second_instance_(*this, std::move(argv), std::move(cwd));
  }
  // Empty until run() has created the server, so a handler that needs the channel's address cannot
  // get it before then.
  std::string ipc() const { return ipc_ ? ipc_->origin() : std::string(); }

 private:
  using WinPtr = std::shared_ptr<Win>;

  // A destroyed window counts as missing even while it is still in the map, that is, while its
  // Destroyed handlers run.
  WinPtr find(const std::string& label) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->destroyed) return nullptr;
    return it->second;
  }
  WinPtr find_by_target(const std::string& target) {
    std::lock_guard lock(mu_);
    for (auto& [_, w] : windows_)
      if (w->target_id == target && !w->destroyed) return w;
    return nullptr;
  }
  WinPtr find_by_session(const std::string& session) {
    std::lock_guard lock(mu_);
    for (auto& [_, w] : windows_)
      if (w->session == session && !w->destroyed) return w;
    return nullptr;
  }
  std::vector<WinPtr> app_windows() {
    std::lock_guard lock(mu_);
    std::vector<WinPtr> out;
    for (auto& [_, w] : windows_)
      if (!w->destroyed && !w->options.remote) out.push_back(w);
    return out;
  }
  // The labelled window or the error text that commands return to the page; most window operations
  // below start with it.
  std::expected<WinPtr, std::string> need(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(fmt::format("window not found: {}", label));
    return w;
  }

  // Sends a command and blocks the calling thread for the answer, 10 seconds unless told
  // otherwise. Event handlers on the reader thread use notify() instead, because they must not
  // wait for answers that this thread delivers. An empty session addresses the browser as a whole.
  std::expected<json, std::string> call(const std::string& method, json params = json::object(),
                                        const std::string& session = {}, std::chrono::milliseconds timeout = 10s) {
    if (!cdp_) return std::unexpected(std::string("the web view is not running"));
    auto r = cdp_->call_wait(method, std::move(params), session, timeout);
    if (!r) return std::unexpected(r.error().message);
    return std::move(*r);
  }
  // Evaluates an expression in the window's page and returns its value.
  std::expected<json, std::string> evaluate(const WinPtr& w, const std::string& expression, bool gesture = false) {
    // returnByValue brings plain JSON back instead of an object handle, and awaitPromise waits for
    // an asynchronous result. userGesture makes the code count as a user's action, which
    // window.open needs to get past the popup blocker.
    auto r = call("Runtime.evaluate",
                  {{"expression", expression}, {"returnByValue", true}, {"userGesture", gesture}, {"awaitPromise", true}},
                  w->session);
    if (!r) return std::unexpected(r.error());
    // A script that throws still gets a successful protocol answer, so the exception has to be
    // looked for here. An expression without a value, such as undefined, comes back as null.
    if (r->contains("exceptionDetails"))
      return std::unexpected((*r)["exceptionDetails"].value("text", std::string("the page threw")));
    return r->contains("result") ? (*r)["result"].value("value", json()) : json();
  }

  void push(const WinPtr& w, std::string item);
  void flush(const WinPtr& w);

  // start-up and the loop
  std::expected<void, std::string> start_browser();
  std::expected<void, std::string> attach_window(const WinPtr& w);
  void grant_permissions();
  void create_manifest_windows();
  void on_cdp_event(const cdp::Event& ev);
  void on_request_paused(const json& p);
  void answer_document(const json& p, WinPtr w);
  void serve(const std::string& request_id, const std::string& url);
  void on_target_created(const json& info);
  void on_target_destroyed(const std::string& target);
  void window_destroyed(const WinPtr& w);
  void fire(const WinPtr& w, WindowEvent ev);
  void on_ipc(Request request, Responder respond);
  void run_command(Request request, Responder respond);
  void exit_requested(int code);
  void begin_exit(int code);
  void browser_gone();
  void poll_windows();
  void save_state();
  std::expected<int, std::string> window_id(const WinPtr& w);
  std::expected<platform::desktop::NativeWindow, std::string> native_window(const WinPtr& w);
  std::expected<void, std::string> set_bounds(const WinPtr& w, json bounds);
  // The window's bounds as the browser reports them (left, top, width, height, windowState).
  std::expected<json, std::string> window_bounds(const WinPtr& w);
  void fit_new_window(const WinPtr& w);
  void shutdown_threads();

  const Manifest& manifest_;
  AssetServer assets_;
  HostSettings settings_;
  SecondInstanceHandler on_second_instance_;
  bool deep_links_ = false;
  std::vector<CommandSetFactory> factories_;
  std::vector<std::unique_ptr<CommandSet>> sets_;
  InvokeHandler invoke_;
  WindowEventHandler window_event_;
  SetupStep setup_;
  std::function<void(const std::string&)> fatal_;
  RunEventHandler on_run_event_;
  std::vector<std::string> argv_;
  std::unique_ptr<platform::SingleInstance> single_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
  std::expected<fs::path, std::string> data_dir_;

  asio::io_context main_;
  asio::io_context runtime_;
  // Keep run() of both contexts from returning while no work is queued. They are released in
  // begin_exit and shutdown_threads.
  asio::executor_work_guard<asio::io_context::executor_type> main_work_, runtime_work_;
  // For work that blocks: eight threads, apart from the four runtime threads that serve assets.
  asio::thread_pool pool_{8};
  // Commands that wait on the browser run here, one at a time, never on the main thread.
  asio::strand<asio::thread_pool::executor_type> browser_calls_{pool_.get_executor()};
  std::vector<std::thread> runtime_threads_;
  std::unique_ptr<asio::steady_timer> poll_timer_;

  std::unique_ptr<IpcServer> ipc_;
  std::unique_ptr<cdp::Client> cdp_;
  // Also the id of the browser's process group, since the child is started as the leader of its
  // own group. begin_exit signals the whole group through the negative number.
  std::atomic<pid_t> browser_pid_{-1};

  // Guards the window map, the pending openings and the queue and handlers of each window. It is
  // not recursive: no handler, push or lookup may be called while it is held, which is why the
  // code copies lists first and works on the copies.
  std::mutex mu_;
  std::map<std::string, WinPtr> windows_;
  std::deque<std::shared_ptr<PendingWindow>> pending_;
  std::set<std::string> closing_targets_;
  std::map<std::string, WindowState> saved_state_;
  // Until this is set, page targets that nobody claimed are left alone; the browser's first window
  // appears before it has been entered as "main".
  std::atomic<bool> started_{false};
  // Set once, at the start of begin_exit. From then on pages may leave without a close request,
  // crashed pages are not reloaded and the end of the pipe is expected.
  std::atomic<bool> exiting_{false};
  std::atomic<std::uint64_t> window_seq_{0};
  int exit_code_ = 0;
  bool loop_done_ = false;
};

// ---- pushes ---------------------------------------------------------------------------------------------

void ChromiumHost::push(const WinPtr& w, std::string item) {
  {
    std::lock_guard lock(mu_);
    if (w->destroyed) return;
    w->outbox.push_back(std::move(item));
    // The item stays queued when a batch is under way, whose callback will pick it up, or when
    // there is no session yet, in which case attach_window sends it.
    if (w->in_flight || w->session.empty()) return;
    w->in_flight = true;
  }
  flush(w);
}

// One evaluate at a time per window, carrying everything queued meanwhile: order is kept and the
// batch grows with the load.
void ChromiumHost::flush(const WinPtr& w) {
  std::string batch = "window.__tavloDeliver&&window.__tavloDeliver([";
  std::string session;
  {
    std::lock_guard lock(mu_);
    // The end of the chain: an empty outbox clears in_flight under the same lock that push()
    // takes, so an item added right afterwards starts a new chain instead of being left behind.
    if (w->outbox.empty() || w->destroyed || !cdp_) {
      w->in_flight = false;
      return;
    }
    session = w->session;
    bool first = true;
    // The limit of 8 MiB is tested before an item is added, so a single larger item still goes out
    // whole. What does not fit waits for the next round.
    while (!w->outbox.empty() && batch.size() < (8u << 20)) {
      if (!first) batch.push_back(',');
      batch += w->outbox.front();
      w->outbox.pop_front();
      first = false;
    }
  }
  batch += "])";
  // Sent after the lock is released. The callback calls flush() again without looking at the
  // result, so a batch that fails does not stop the ones behind it. Three queued items travel as
  // one call with the array [a,b,c].
  cdp_->call_async("Runtime.evaluate", {{"expression", std::move(batch)}, {"silent", true}}, session,
                   [this, w](std::expected<json, cdp::CallError>) { flush(w); });
}

// ---- browser start ----------------------------------------------------------------------------------------

std::expected<void, std::string> ChromiumHost::start_browser() {
  // Prepares the profile and the command line, spawns the browser with its two pipe ends and waits
  // until interception is in place. ipc_ must already exist, because pages may be served as soon
  // as this returns.
  auto browser = find_browser(settings_.browser);
  if (!browser) return std::unexpected(std::string("no Chromium-family browser was found (install chromium)"));
  if (!data_dir_) return std::unexpected(data_dir_.error());
  auto profile = *data_dir_ / "webview";
  // The profile holds the page's storage and cookies: for the user alone.
  (void)platform::make_private_folder(*data_dir_);
  (void)platform::make_private_folder(profile);

  const auto& mw = manifest_.main_window;
  std::vector<std::string> args = {
      browser->string(),
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-domain-reliability",
      "--disable-default-apps",
      "--disable-client-side-phishing-detection",
      "--password-store=basic",
      // background throttling off: timers and sockets keep full speed when hidden or minimised
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--disable-features=Translate,MediaRouter,OptimizationHints",
      "--class=Tavlo",
      fmt::format("--window-size={},{}", static_cast<int>(mw.width), static_cast<int>(mw.height)),
      "--app=" + start_page(mw.title),
  };
  // The desktop's languages, as a system web view would take them: the pages choose their own from these.
  if (auto languages = desktop_languages(); !languages.empty()) {
    // The first language sets the browser's own interface and the whole list becomes what pages
    // see, for example "--lang=it-IT" and "--accept-lang=it-IT,it". Without a language the browser
    // keeps its defaults.
    args.push_back("--lang=" + languages.front());
    args.push_back(fmt::format("--accept-lang={}", fmt::join(languages, ",")));
  }
  // Chromium refuses to start as root while its sandbox is on. The second switch hides the warning
  // bar that the first one would bring up.
  if (running_as_root()) {
    args.push_back("--no-sandbox");
    args.push_back("--test-type");
  }
  if (settings_.headless) args.push_back("--headless");
  if (settings_.devtools_port) {
    args.push_back(fmt::format("--remote-debugging-port={}", *settings_.devtools_port));
    args.push_back("--remote-debugging-address=127.0.0.1");
  }
  for (auto& a : settings_.extra_args) args.push_back(a);

  // Two one-way pipes, one for commands and one for answers. Close-on-exec keeps the shell's ends
  // out of this child and of others started at the same time.
  int to_browser[2], from_browser[2];
  if (::pipe2(to_browser, O_CLOEXEC) != 0 || ::pipe2(from_browser, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));
  // Above the target numbers, so that dup2 onto 3 and 4 always makes fresh inheritable copies.
  int child_in = ::fcntl(to_browser[0], F_DUPFD_CLOEXEC, 10);
  int child_out = ::fcntl(from_browser[1], F_DUPFD_CLOEXEC, 10);
  ::close(to_browser[0]);
  ::close(from_browser[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // With this variable set to anything but an empty string, the browser keeps the shell's standard
  // output and error, so its messages can be read. Otherwise both go to /dev/null.
  const char* log = std::getenv("TAVLO_BROWSER_LOG");
  if (!log || !*log) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // The browser's pipe mode reads commands from descriptor 3 and writes answers to 4. These
  // numbers are fixed by the browser, so the order of the two lines matters.
  posix_spawn_file_actions_adddup2(&fa, child_in, 3);
  posix_spawn_file_actions_adddup2(&fa, child_out, 4);
  posix_spawn_file_actions_addclosefrom_np(&fa, 5);  // whatever a library left inheritable stays here
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // Group 0 makes the child the leader of a new group. A Ctrl+C in the terminal therefore does not
  // reach the browser directly, and begin_exit can end its helpers together with it.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // A signal mask survives exec, so the child starts with nothing blocked, whatever the calling
  // thread has blocked.
  posix_spawnattr_setsigmask(&attr, &none);
  std::vector<char*> cargv;
  // The pointers lead into the strings of args, which must not be changed or extended between here
  // and the spawn.
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(child_in);
  ::close(child_out);
  // posix_spawn returns the error number itself and does not use errno. The shell's copies of the
  // browser's pipe ends are closed by now; left open, they would keep the pipe from ending when
  // the browser dies.
  if (rc != 0) {
    ::close(to_browser[1]);
    ::close(from_browser[0]);
    return std::unexpected(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
  }
  browser_pid_ = pid;
  cdp_ = std::make_unique<cdp::Client>(std::make_unique<cdp::PipeTransport>(to_browser[1], from_browser[0]));
  // The handlers are installed before the first command goes out, so no event of the browser's
  // first window is missed.
  cdp_->on_event([this](const cdp::Event& ev) { on_cdp_event(ev); });
  // Posted to the main loop, where browser_gone can fire window events and start the exit like any
  // other main-thread work.
  cdp_->on_closed([this] { asio::post(main_, [this] { browser_gone(); }); });

  // Interception first: the first request of the app window must not leave before it is in place.
  json patterns = json::array({
      {{"urlPattern", settings_.origin + "/*"}, {"requestStage", "Request"}},
      {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
      {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}},
  });
  // The patterns pause each request to our origin, which serve() answers, and each document of any
  // origin twice: before it is sent, for the navigation rules, and at its response, for redirects.
  // As the first command of all, its 20 seconds also cover the browser's start.
  auto fetch = call("Fetch.enable", {{"patterns", patterns}}, {}, 20s);
  if (!fetch) return std::unexpected("the web view does not answer: " + fetch.error());
  grant_permissions();
  (void)call("Browser.setDownloadBehavior", {{"behavior", "deny"}});
  (void)call("Target.setDiscoverTargets", {{"discover", true}});
  return {};
}

// What the application's own pages use, granted to their origin only (remote pages get none of it): the
// command channel on 127.0.0.1 past the local network check, the clipboard, notifications, and the
// microphone, camera, screen and speaker choice of calls. One call, since each call replaces the whole
// set; a browser that does not know a name gets the ones it knows.
void ChromiumHost::grant_permissions() {
  static const std::vector<std::string> wanted = {"loopbackNetwork", "clipboardReadWrite", "clipboardSanitizedWrite",
                                                  "notifications",   "audioCapture",       "videoCapture",
                                                  "displayCapture",  "speakerSelection"};
  auto grant = [this](const std::vector<std::string>& names) {
    // True when the browser accepted the whole list. One unknown name makes it refuse the call,
    // which is why the names are tried singly below.
    return call("Browser.grantPermissions", {{"origin", settings_.origin}, {"permissions", names}}).has_value();
  };
  if (grant(wanted)) return;
  // Trying names one at a time leaves only the last accepted one in force, so the list of known
  // names has to be granted once more as a whole.
  std::vector<std::string> known;
  for (auto& name : wanted)
    if (grant({name})) known.push_back(name);
  if (!grant(known)) std::fprintf(stderr, "the web view granted the application's pages no permission\n");
}

// Opens the session of a window and prepares its page. The window needs its target id, and its
// content must not be loading yet: the script added here takes effect from the next document on.
std::expected<void, std::string> ChromiumHost::attach_window(const WinPtr& w) {
  // A flattened session shares the one connection, with its id on each message, so no second
  // transport is needed for a window.
  auto att = call("Target.attachToTarget", {{"targetId", w->target_id}, {"flatten", true}});
  if (!att) return std::unexpected(att.error());
  const std::string session = (*att)["sessionId"].get<std::string>();
  {
    std::lock_guard lock(mu_);
    // From this moment push() may send on its own. Items queued earlier are picked up at the end
    // of this method.
    w->session = session;
  }
  (void)call("Page.enable", json::object(), session);
  (void)call("Runtime.enable", json::object(), session);
  if (!w->options.remote) {
    // Two labels receive a channel token. Other application windows get the page script without a
    // configuration, and remote ones get neither. run_command checks the same labels again.
    const bool grant = w->label == "main" || w->label == "call";
    // Issued before the script is built, because the script carries it. window_destroyed revokes
    // it by label.
    if (grant) w->token = ipc_->issue_token(w->label);
    auto script = page_script(settings_.origin, ipc_->origin(), w->token, w->label, w->options.title);
    (void)call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
  }
  // Anything queued before the session existed goes now.
  bool go = false;
  {
    std::lock_guard lock(mu_);
    // Test and set happen under one lock: a push() from another thread may have started a batch
    // since the session was stored, and then there is nothing to do here.
    if (!w->outbox.empty() && !w->in_flight) go = w->in_flight = true;
  }
  if (go) flush(w);
  return {};
}

// The address a window's content names: our page, or a remote https page.
std::string content_url(const std::string& origin, const WindowOptions& o) {
  // A remote address is used as it stands. Otherwise "", "index.html" and "/index.html" all mean
  // the root, and a relative "call" becomes "/call" behind the origin.
  if (o.remote) return o.url;
  std::string path = o.url.empty() ? "/" : o.url;
  if (path == "index.html" || path == "/index.html") path = "/";
  if (path.front() != '/') path.insert(path.begin(), '/');
  return origin + path;
}

void ChromiumHost::create_manifest_windows() {
  // The browser opened its app window at start: it becomes "main".
  std::string target;
  // The window may not be listed right after the start, so the question is repeated up to 100
  // times with 50 ms between, about five seconds plus the time of the calls. A failed call just
  // uses up an attempt.
  for (int attempt = 0; attempt < 100 && target.empty(); ++attempt) {
    if (attempt) std::this_thread::sleep_for(50ms);
    auto targets = call("Target.getTargets");
    if (targets)
      for (auto& t : (*targets)["targetInfos"])
        if (t.value("type", "") == "page") {
          target = t.value("targetId", "");
          break;
        }
  }
  if (target.empty()) {
    fatal_("the web view opened no window");
    return;
  }
  auto w = std::make_shared<Win>();
  w->label = "main";
  w->options = manifest_.main_window;
  w->options.label = "main";
  w->target_id = target;
  {
    std::lock_guard lock(mu_);
    // Entered before attaching, so that requests and events of the target are matched to "main"
    // from here on and on_target_created knows it as ours.
    windows_["main"] = w;
  }
  if (auto r = attach_window(w); !r) {
    fatal_("the main window cannot be reached: " + r.error());
    return;
  }
  // Sized, placed and given its minimum while the start page shows, so that the first page lays out once.
  fit_new_window(w);
  // The flag does not change here; the call is made for its side effect of giving the desktop's
  // window its minimum size.
  if (w->options.resizable && (w->options.min_width || w->options.min_height)) (void)set_resizable("main", true);
  // Sent without waiting: the page loads through interception, and its content is not needed for
  // the rest of start-up.
  cdp_->notify("Page.navigate", {{"url", content_url(settings_.origin, w->options)}}, w->session);
}

// Inner size from the options (or the saved state), the frame measured in the page, and centring.
void ChromiumHost::fit_new_window(const WinPtr& w) {
  // Asks the page for the frame, the scale and the available screen area in one round trip. When
  // the answer is missing, the frame stays 0, the scale stays 1 and the window is not centred.
  auto m = evaluate(w, "[outerWidth-innerWidth, outerHeight-innerHeight, devicePixelRatio, screen.availLeft||0,"
                       " screen.availTop||0, screen.availWidth, screen.availHeight]");
  if (m && m->is_array() && m->size() == 7) {
    // Outer minus inner, for example 1016 - 1000 = 16. Clamped at 0, since a browser without a
    // frame may report an inner size that is not smaller.
    w->frame_w = std::max(0, (*m)[0].get<int>());
    w->frame_h = std::max(0, (*m)[1].get<int>());
    w->scale = (*m)[2].get<double>() > 0 ? (*m)[2].get<double>() : 1.0;
  }
  double width = w->options.width, height = w->options.height;
  if (w->options.min_width) width = std::max(width, *w->options.min_width);
  if (w->options.min_height) height = std::max(height, *w->options.min_height);
  auto it = saved_state_.find(w->label);
  // A saved state wins over the position in the options and over centring. It is kept in physical
  // pixels with the inner size, while the browser wants logical outer bounds: a saved width of
  // 1500 at scale 1.5 is 1000, plus a frame of 16 makes 1016.
  if (it != saved_state_.end()) {
    auto& s = it->second;
    double iw = s.width / w->scale, ih = s.height / w->scale;
    if (w->options.min_width) iw = std::max(iw, *w->options.min_width);
    if (w->options.min_height) ih = std::max(ih, *w->options.min_height);
    (void)set_bounds(w, {{"windowState", "normal"}});
    (void)set_bounds(w, {{"left", static_cast<int>(s.x / w->scale)}, {"top", static_cast<int>(s.y / w->scale)},
                         {"width", static_cast<int>(iw) + w->frame_w}, {"height", static_cast<int>(ih) + w->frame_h}});
    // A separate call, because the protocol does not accept a maximized state together with a
    // position or size. The normal bounds set before it are what the window returns to.
    if (s.maximized) (void)set_bounds(w, {{"windowState", "maximized"}});
    return;
  }
  json b = {{"width", static_cast<int>(width) + w->frame_w}, {"height", static_cast<int>(height) + w->frame_h}};
  // A position counts only when both coordinates are given; with one of them alone the window is
  // centred.
  if (w->options.x && w->options.y) {
    b["left"] = static_cast<int>(*w->options.x);
    b["top"] = static_cast<int>(*w->options.y);
  } else if (m && m->is_array() && m->size() == 7) {
    // Centred in the available area with the frame included: 1920 available and 1016 wide gives an
    // offset of 452. A window larger than the area starts at the area's corner, since the
    // difference is clamped at 0.
    int ax = (*m)[3].get<int>(), ay = (*m)[4].get<int>(), aw = (*m)[5].get<int>(), ah = (*m)[6].get<int>();
    b["left"] = ax + std::max(0, aw - b["width"].get<int>()) / 2;
    b["top"] = ay + std::max(0, ah - b["height"].get<int>()) / 2;
  }
  (void)set_bounds(w, b);
}

// ---- DevTools events ---------------------------------------------------------------------------------------

void ChromiumHost::on_cdp_event(const cdp::Event& ev) {
  // Runs on the thread that reads the pipe, so nothing here may wait for the browser. Answers go
  // out as notifications, and whatever calls application code or ends a window is posted to the
  // main loop.
  const auto& m = ev.method;
  if (m == "Fetch.requestPaused") return on_request_paused(ev.params);
  if (m == "Target.targetCreated") return on_target_created(ev.params.value("targetInfo", json::object()));
  if (m == "Target.targetDestroyed") {
    auto t = ev.params.value("targetId", "");
    asio::post(main_, [this, t] { on_target_destroyed(t); });
    return;
  }
  if (m == "Target.targetCrashed" || m == "Inspector.targetCrashed") {
    // One event arrives in the window's session and names no target, the other arrives for the
    // browser and does, hence the two ways to find the window.
    WinPtr w = m == "Inspector.targetCrashed" ? find_by_session(ev.session)
                                               : find_by_target(ev.params.value("targetId", ""));
    if (w && !exiting_) {
      std::fprintf(stderr, "the page of window `%s` crashed; reloading it\n", w->label.c_str());
      cdp_->notify("Page.reload", json::object(), w->session);
    }
    return;
  }
  if (m == "Page.frameRequestedNavigation") {
    // A page sending its window to a custom scheme makes no request that interception could see: the
    // filter hears of it here (http and https navigations reach it as document requests).
    auto w = find_by_session(ev.session);
    auto url = ev.params.value("url", "");
    auto scheme = url_scheme(url);
    // Top frame only, since the frame's id has to equal the target's. The excluded schemes either
    // come through interception or stay inside the page. The filter's answer is dropped, because
    // it is only being told of the address.
    if (w && w->options.navigation_filter && ev.params.value("frameId", "") == w->target_id && scheme != "http" &&
        scheme != "https" && scheme != "about" && scheme != "data" && scheme != "blob" && scheme != "javascript")
      asio::post(main_, [w, url] { (void)w->options.navigation_filter(url); });
    return;
  }
  if (m == "Page.frameStartedNavigating" || m == "Page.frameNavigated" || m == "Page.frameStoppedLoading") {
    auto w = find_by_session(ev.session);
    const bool navigated = m == "Page.frameNavigated";
    // The events are shaped differently: frameNavigated carries a frame object with an id, the
    // other two carry frameId directly.
    const std::string frame = navigated ? ev.params.value("frame", json::object()).value("id", "")
                                        : ev.params.value("frameId", "");
    if (!w || frame != w->target_id) return;
    if (m == "Page.frameStartedNavigating") {
      // Moves within a document, such as a changed hash, ask no question before leaving and so do
      // not count. The flag is cleared when the new page lands or loading stops, which also covers
      // a navigation that came to nothing.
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
    // Other kinds of dialog, and dialogs of remote pages, are left to the browser.
    if (!w || w->options.remote || ev.params.value("type", "") != "beforeunload") return;
    const bool leave = exiting_ || w->navigating;
    cdp_->notify("Page.handleJavaScriptDialog", {{"accept", leave}}, ev.session);
    // The label is copied because the work runs later, on the main loop. The dialog has been
    // answered "stay" before that, so the window is still open while the application decides.
    if (!leave) asio::post(main_, [this, label = w->label] { (void)close_window(label); });
    return;
  }
  if (m == "Page.windowOpen") {
    // A link with target=_blank: the address goes to the system's browser; the blank window it made is
    // closed as an unexpected target.
    auto name = ev.params.value("windowName", "");
    auto url = ev.params.value("url", "");
    // The prefix marks windows that create_window opened itself. The user's gesture is required so
    // that a script cannot start the system browser on its own, and addresses of our own origin
    // are not sent outside.
    if (name.rfind("tavlo-win-", 0) != 0 && ev.params.value("userGesture", false) && url_origin(url) != settings_.origin)
      open_externally(url);
    return;
  }
}

// Each paused request has to be answered by one of continue, fulfil or fail, or the page waits for
// it. Follow each path to its end when changing this method.
void ChromiumHost::on_request_paused(const json& p) {
  const std::string id = p.value("requestId", "");
  const json& req = p.contains("request") ? p["request"] : json::object();
  const std::string url = req.value("url", "");
  const bool document = p.value("resourceType", "") == "Document";
  // The protocol has one event for both stages; a status code or an error reason is present only
  // once the response is in.
  const bool response_stage = p.contains("responseStatusCode") || p.contains("responseErrorReason");
  WinPtr w;
  // A document in an inner frame has a frame id that matches no window, so it is not treated as a
  // navigation of the window.
  if (document) w = find_by_target(p.value("frameId", ""));  // a window's top frame has its target's id

  if (response_stage) {
    // Redirects of a filtered window: the next address must pass its filter too (a redirect to a custom
    // scheme never becomes a request of its own).
    int status = p.value("responseStatusCode", 0);
    if (w && w->options.navigation_filter && status >= 300 && status < 400) {
      std::string location;
      for (auto& h : p.value("responseHeaders", json::array()))
        if (h.value("name", "").size() == 8 && strncasecmp(h.value("name", "").c_str(), "location", 8) == 0)
          location = h.value("value", "");
      if (!location.empty()) {
        if (url_scheme(location).empty()) {
          // relative: resolve against the request's origin
          auto o = url_origin(url);
          location = location.front() == '/' ? o + location : url.substr(0, url.rfind('/') + 1) + location;
        }
        // The filter is application code and runs on the main loop, so the response stays paused
        // until it has answered. The return that follows keeps the request from being continued as
        // well.
        asio::post(main_, [this, id, w, location] {
          bool ok = w->options.navigation_filter(location);
          if (ok) cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
          else cdp_->notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
        });
        return;
      }
    }
    cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
    return;
  }

  // Navigations of windows come first, because they may be refused even for our own origin. What
  // is left is served from the assets when it belongs to the origin and otherwise goes to the
  // network.
  if (document && w) return answer_document(p, w);
  if (url_origin(url) == settings_.origin) return serve(id, url);
  cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
}

// A navigation of a window's top frame. Decided on the reader thread unless the window has a filter
// (which runs on the main thread): the main thread may itself be waiting for this page.
void ChromiumHost::answer_document(const json& p, WinPtr w) {
  const std::string id = p.value("requestId", "");
  const std::string url = p["request"].value("url", "");
  // Captures everything by value, since with a filter it runs later, when the event's data is
  // gone.
  auto decide = [this, id, url, w](bool allowed) {
    const bool own = url_origin(url) == settings_.origin;
    // A refusal leaves the window on the page it shows.
    if (!allowed) {
      cdp_->notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
      // An application window never leaves the application: other addresses open in the system browser.
      if (!w->options.remote && !w->options.navigation_filter) open_externally(url);
      return;
    }
    if (own) serve(id, url);
    else cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
  };
  if (w->options.navigation_filter) {
    // The filter alone decides for such a window, for other origins and for our own alike.
    asio::post(main_, [w, url, decide] { decide(w->options.navigation_filter(url)); });
    return;
  }
  const bool own = url_origin(url) == settings_.origin;
  // Without a filter a remote window may go to https addresses and to our origin, and an
  // application window to our origin alone. Plain http is refused in both unless it is our origin.
  decide(w->options.remote ? own || url_scheme(url) == "https" : own);
}

void ChromiumHost::serve(const std::string& request_id, const std::string& url) {
  // Looked up and encoded on a runtime thread, so that large assets do not keep the reader from
  // other events.
  asio::post(runtime_, [this, request_id, url] {
    // The policy lists the channel twice: its fetches (http) and the page's socket (ws).
    ServedAsset a = assets_(url_path(url, settings_.origin), ipc_->origin() + " ws" + ipc_->origin().substr(4));
    json headers = json::array({{{"name", "Content-Type"}, {"value", a.content_type}},
                                {{"name", "Cache-Control"}, {"value", "no-cache"}},
                                {{"name", "X-Content-Type-Options"}, {"value", "nosniff"}}});
    // The policy comes with the asset, and the channel's two origins were passed in for it. An
    // absent or empty policy sends no header.
    if (a.csp && !a.csp->empty()) headers.push_back({{"name", "Content-Security-Policy"}, {"value", *a.csp}});
    // Cancelled meanwhile (a favicon at shutdown): the browser's refusal is harmless.
    cdp_->notify("Fetch.fulfillRequest", {{"requestId", request_id},
                                          {"responseCode", 200},
                                          {"responseHeaders", std::move(headers)},
                                          {"body", base64(a.body.data(), a.body.size())}});
  });
}

// Decides what a new page target is: a window already known, the result of a create_window that is
// waiting, or one nobody asked for.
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
    // Wakes create_window, and is done after the lock is released because that method takes mu_
    // next.
    claim->target.set_value(target);
    return;
  }
  // During start-up the first window of the browser is not in the map yet and would otherwise be
  // closed here.
  if (!started_) return;
  // A tab or window the application did not ask for (Ctrl+T, Ctrl+N, target=_blank): closed at once.
  cdp_->notify("Target.closeTarget", {{"targetId", target}});
}

// Brings each end of a window to one place, whether the user, the application or the page caused
// it. A target that is unknown or already handled is ignored.
void ChromiumHost::on_target_destroyed(const std::string& target) {
  auto w = find_by_target(target);
  if (w) window_destroyed(w);
}

void ChromiumHost::fire(const WinPtr& w, WindowEvent ev) {
  std::vector<std::function<void(WindowEvent)>> handlers;
  {
    std::lock_guard lock(mu_);
    // Copied so that a handler may register another one or look windows up, both of which take
    // mu_. A handler added during the event first hears the next one.
    handlers = w->handlers;
  }
  for (auto& h : handlers) h(ev);
  // The window's own handlers run before the application-wide one, so the latter sees what they
  // have decided.
  if (window_event_) window_event_(*this, w->label, ev);
}

void ChromiumHost::window_destroyed(const WinPtr& w) {
  {
    std::lock_guard lock(mu_);
    // May be called twice for a window, from the target's event and from browser_gone; the second
    // call ends here and Destroyed is fired once.
    if (w->destroyed) return;
    // Set before anything else: lookups fail and pushes are dropped while the handlers run,
    // although the label stays taken in the map until the last line.
    w->destroyed = true;
    w->outbox.clear();
  }
  if (ipc_) ipc_->revoke_window(w->label);
  // Only a window that was polled in its normal state has bounds. The position is that of the
  // frame and the size that of the content, which is how fit_new_window reads them back.
  if (w->bounds) {
    saved_state_[w->label] = {w->bounds->x, w->bounds->y,
                              static_cast<std::uint32_t>(std::max(0.0, w->bounds->width - w->frame_w * w->scale)),
                              static_cast<std::uint32_t>(std::max(0.0, w->bounds->height - w->frame_h * w->scale)),
                              w->window_state == "maximized", w->window_state == "fullscreen"};
    // The other windows stay in memory, and their state reaches the disk with the next save.
    if (w->label == "main") save_state();
  }
  fire(w, WindowEvent::Destroyed);
  plugins::forget_window_listeners(w->label);
  std::lock_guard lock(mu_);
  windows_.erase(w->label);
}

// ---- commands ---------------------------------------------------------------------------------------------

void ChromiumHost::on_ipc(Request request, Responder respond) {
  // Moves each command to the main loop, which puts commands and window events in one order. The
  // lambda is mutable because it moves the request out of its capture.
  asio::post(main_, [this, request = std::move(request), respond = std::move(respond)]() mutable {
    run_command(std::move(request), std::move(respond));
  });
}

void ChromiumHost::run_command(Request request, Responder respond) {
  // Only the application's own pages of "main" and "call" hold a token; checked again here.
  auto w = find(request.window);
  if (!w || w->options.remote || (request.window != "main" && request.window != "call"))
    return respond(Reply::fail(fmt::format("Command {} not allowed from this window", request.command)));
  if (request.command.rfind("plugin:", 0) == 0) {
    // The text after the 7 characters of "plugin:" is a set and a command: "plugin:window|close"
    // names the command "close" of the set "window". Both are views into the request's string.
    auto rest = std::string_view(request.command).substr(7);
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
      return respond(Reply::fail(fmt::format("Command {} not found", request.command)));
    auto set_name = rest.substr(0, bar);
    auto command = rest.substr(bar + 1);
    CommandSet* set = nullptr;
    for (auto& s : sets_)
      if (s->name() == set_name) set = s.get();
    if (!set) return respond(Reply::fail(fmt::format("Command {} not found", request.command)));
    // The grant is checked before the set sees the request, so a set need not know which window
    // may do what.
    if (auto g = check_grant(set_name, command, request.window, true); !g) return respond(Reply::fail(g.error()));
    // Window commands wait for the browser's answers (each within its deadline): a browser that does
    // not answer must not hold up the main thread and with it every other command.
    const bool waits_on_browser = set_name == "window" || set_name == "webview";
    // Captures are initialized in the order written: the command is copied out before the request
    // that it points into is moved. The raw pointer to the set stays valid because sets are not
    // removed while the host lives.
    auto run = [this, set, command = std::string(command), request = std::move(request), respond]() {
      try {
        set->handle(*this, request, command, respond);
      } catch (const std::exception& e) {
        respond(Reply::fail(fmt::format("command {} panicked: {}", request.command, e.what())));
      }
    };
    // The strand keeps these commands in order among themselves, so a resize followed by a move
    // reaches the browser that way round, while other commands go on.
    if (waits_on_browser) return asio::post(browser_calls_, std::move(run));
    run();
    return;
  }
  // Names without the prefix belong to the application's handler, which returns false for a
  // command that it does not know.
  if (!invoke_ || !invoke_(*this, request, respond))
    respond(Reply::fail(fmt::format("Command {} not found", request.command)));
}

// ---- windows ------------------------------------------------------------------------------------------------

std::expected<void, std::string> ChromiumHost::create_window(const WindowOptions& options) {
  // Opens a popup from an existing window, claims its target, prepares it while it is blank and
  // then loads the content. It blocks for several browser answers, up to ten seconds for the
  // target alone.
  if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
  // A remote window may start at an address that is not https only if it brings a filter, which
  // then judges its navigations.
  if (options.remote && url_scheme(options.url) != "https" && !options.navigation_filter)
    return std::unexpected(fmt::format("not an https address: {}", options.url));
  // Opened from an application window of the same browser, as an app-style popup.
  WinPtr opener = find("main");
  if (!opener || opener->options.remote) {
    // Any application window will do when "main" is gone. Remote windows are not used, because the
    // script runs in the opener's page.
    for (auto& w : app_windows()) {
      opener = w;
      break;
    }
  }
  if (!opener) return std::unexpected(std::string("no application window to open a window from"));
  auto w = std::make_shared<Win>();
  w->label = options.label;
  w->options = options;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(options.label);
    if (it != windows_.end() && !it->second->destroyed)
      return std::unexpected(fmt::format("a window with the label `{}` already exists", options.label));
  }
  auto pending = std::make_shared<PendingWindow>();
  pending->name = fmt::format("tavlo-win-{}", ++window_seq_);
  pending->opener_target = opener->target_id;
  // Taken before the entry is visible to the reader thread, which may fulfil the promise at any
  // time after that.
  auto target_future = pending->target.get_future();
  {
    std::lock_guard lock(mu_);
    // Must come before window.open: the target's event can arrive before the script's answer, and
    // without an entry on_target_created would close the new window as unwanted.
    pending_.push_back(pending);
  }
  double width = options.width, height = options.height;
  if (options.min_width) width = std::max(width, *options.min_width);
  if (options.min_height) height = std::max(height, *options.min_height);
  // about:blank first: the window is ours (attached, filtered, given its script) before its content loads.
  auto features = fmt::format("popup,width={},height={}", static_cast<int>(width), static_cast<int>(height));
  // The user gesture gets the call past the popup blocker. The double negation turns the window
  // object into a boolean that can be returned by value.
  auto opened = evaluate(opener, fmt::format("!!window.open('about:blank', {}, {})", js_string(pending->name),
                                             js_string(features)),
                         true);
  if (!opened || target_future.wait_for(10s) != std::future_status::ready) {
    std::lock_guard lock(mu_);
    // The entry has to go, or the next popup from this opener would be taken for this window and
    // fulfil a promise that nobody waits for.
    std::erase(pending_, pending);
    return std::unexpected("the window could not be opened" + (opened ? std::string() : ": " + opened.error()));
  }
  w->target_id = target_future.get();
  {
    std::lock_guard lock(mu_);
    windows_[options.label] = w;
  }
  if (auto r = attach_window(w); !r) {
    // The browser's window exists but cannot be controlled, so it is closed and the label becomes
    // free again.
    cdp_->notify("Target.closeTarget", {{"targetId", w->target_id}});
    std::lock_guard lock(mu_);
    windows_.erase(options.label);
    return std::unexpected(r.error());
  }
  // The new page must not reach back into the window that opened it.
  (void)evaluate(w, "window.opener = null");
  fit_new_window(w);
  // Stacking and a fixed size belong to the desktop's window, settled while the page is still blank.
  if (options.always_on_top) (void)set_always_on_top(options.label, true);
  // So is the minimum: the window manager never lets the window be made smaller.
  if (!options.resizable || options.min_width || options.min_height) (void)set_resizable(options.label, options.resizable);
  // Last of the preparations: the session, the script, the filter and the size are in place before
  // the first request leaves.
  cdp_->notify("Page.navigate", {{"url", content_url(settings_.origin, options)}}, w->session);
  if (options.focus) (void)focus_window(options.label);
  return {};
}

// Asks and does not close by force. Success means that the window exists and the request is on its
// way; the outcome shows later as a Destroyed event, or not at all when the close is held back.
std::expected<void, std::string> ChromiumHost::close_window(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto go = [this, w = *w] {
    if (w->destroyed) return;
    // A page that listens for the request decides alone, and the handlers get no CloseRequested.
    // Otherwise the handlers decide, and prevent_close is their way to object.
    if (plugins::page_handles_close(w->label)) {
      emit_to(w->label, "window://close-requested", nullptr);
      return;
    }
    // Cleared for each request, so that an earlier refusal does not keep the window open for good.
    w->close_prevented = false;
    fire(w, WindowEvent::CloseRequested);
    if (!w->close_prevented) (void)destroy_window(w->label);
  };
  // Handlers run on the main loop, while the call may come from the browser strand, where window
  // commands are handled.
  asio::post(main_, go);
  return {};
}

// Only asks the browser to close the target. The entry, the token and the handlers are dealt with
// in window_destroyed when the browser reports that the target is gone.
std::expected<void, std::string> ChromiumHost::destroy_window(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto r = call("Target.closeTarget", {{"targetId", (*w)->target_id}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<int, std::string> ChromiumHost::window_id(const WinPtr& w) {
  // A window keeps its number for life, so one question is enough. Asking also makes the window
  // visible to poll_windows.
  if (w->window_id) return w->window_id;
  auto r = call("Browser.getWindowForTarget", {{"targetId", w->target_id}});
  if (!r) return std::unexpected(r.error());
  w->window_id = (*r).value("windowId", 0);
  return w->window_id;
}

// Logical outer bounds. Fields that are left out keep their value, so callers send just what
// changes.
std::expected<void, std::string> ChromiumHost::set_bounds(const WinPtr& w, json bounds) {
  auto id = window_id(w);
  if (!id) return std::unexpected(id.error());
  auto r = call("Browser.setWindowBounds", {{"windowId", *id}, {"bounds", std::move(bounds)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<json, std::string> ChromiumHost::window_bounds(const WinPtr& w) {
  auto id = window_id(w);
  if (!id) return std::unexpected(id.error());
  auto b = call("Browser.getWindowBounds", {{"windowId", *id}});
  if (!b) return std::unexpected(b.error());
  return (*b)["bounds"];
}

std::expected<void, std::string> ChromiumHost::show_window(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto id = window_id(*w);
  if (!id) return std::unexpected(id.error());
  auto b = call("Browser.getWindowBounds", {{"windowId", *id}});
  // Only a minimized window is touched; setting "normal" on a maximized one would undo the
  // maximizing.
  if (b && (*b)["bounds"].value("windowState", "") == "minimized") return set_bounds(*w, {{"windowState", "normal"}});
  return {};
}

// Restored first, since activating a minimized window would not bring it into view. The activation
// decides the result, and failures of the other two steps are passed over.
std::expected<void, std::string> ChromiumHost::focus_window(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  (void)show_window(label);
  auto r = call("Target.activateTarget", {{"targetId", (*w)->target_id}});
  (void)call("Page.bringToFront", json::object(), (*w)->session);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<PhysicalRect, std::string> ChromiumHost::outer_rect(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto b = window_bounds(*w);
  if (!b) return std::unexpected(b.error());
  auto& bb = *b;
  // The browser speaks in logical pixels and the callers in physical ones: a left edge of 100 at
  // scale 1.25 is reported as 125.
  double s = (*w)->scale;
  return PhysicalRect{static_cast<std::int32_t>(std::lround(bb.value("left", 0) * s)),
                      static_cast<std::int32_t>(std::lround(bb.value("top", 0) * s)),
                      static_cast<std::uint32_t>(std::lround(bb.value("width", 0) * s)),
                      static_cast<std::uint32_t>(std::lround(bb.value("height", 0) * s))};
}

std::expected<PhysicalRect, std::string> ChromiumHost::inner_rect(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto outer = outer_rect(label);
  if (!outer) return outer;
  auto m = evaluate(*w, "[innerWidth, innerHeight, devicePixelRatio]");
  if (!m || !m->is_array() || m->size() != 3) return std::unexpected(m ? std::string("no answer") : m.error());
  // The scale is read fresh from the page together with the size, so the two belong to the same
  // moment.
  double s = (*m)[2].get<double>();
  auto iw = static_cast<std::uint32_t>(std::lround((*m)[0].get<double>() * s));
  auto ih = static_cast<std::uint32_t>(std::lround((*m)[1].get<double>() * s));
  // The position of the content is derived: side borders are taken as equal, and the bottom border
  // as wide as a side one. An outer size of 1016 by 639 around 1000 by 600 gives a side of 8 and a
  // top of 39 - 8 = 31.
  std::int32_t side = outer->width > iw ? static_cast<std::int32_t>(outer->width - iw) / 2 : 0;
  std::int32_t top = outer->height > ih ? static_cast<std::int32_t>(outer->height - ih) - side : 0;
  return PhysicalRect{outer->x + side, outer->y + top, iw, ih};
}

std::expected<void, std::string> ChromiumHost::set_inner_size(const std::string& label, double width, double height) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto& o = (*w)->options;
  // Minimum first and maximum second, so the maximum wins where the two contradict each other.
  if (o.min_width) width = std::max(width, *o.min_width);
  if (o.min_height) height = std::max(height, *o.min_height);
  if (o.max_width) width = std::min(width, *o.max_width);
  if (o.max_height) height = std::min(height, *o.max_height);
  (void)set_bounds(*w, {{"windowState", "normal"}});
  // Sizes are logical and the frame is added: 800 with a frame of 16 is set as 816. The window was
  // set to "normal" first, since a maximized one does not take a size.
  return set_bounds(*w, {{"width", static_cast<int>(std::lround(width)) + (*w)->frame_w},
                         {"height", static_cast<int>(std::lround(height)) + (*w)->frame_h}});
}

std::expected<void, std::string> ChromiumHost::set_outer_position(const std::string& label, std::int32_t x,
                                                                  std::int32_t y) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  double s = (*w)->scale;
  // From physical back to logical: 300 at scale 1.5 becomes 200.
  return set_bounds(*w, {{"left", static_cast<int>(std::lround(x / s))}, {"top", static_cast<int>(std::lround(y / s))}});
}

// The desktop's window of a browser window. The browser does not name it, so the page is given a title
// no other window has for a moment, and the desktop is searched for it; the page's title comes back.
std::expected<platform::desktop::NativeWindow, std::string> ChromiumHost::native_window(const WinPtr& w) {
  namespace desktop = platform::desktop;
  // One search at a time: two marks on one page would hide each other.
  static std::mutex searching;
  std::lock_guard lock(searching);
  // A window found earlier is checked before it is used again. If the desktop no longer knows it,
  // the search starts afresh.
  if (w->native && desktop::window_exists(w->native)) return w->native;
  w->native = 0;
  if (w->native_unknown || settings_.headless || !desktop::available())
    return std::unexpected(std::string("the window is not on a desktop display"));
  static std::atomic<std::uint64_t> seq{0};
  // Process id, counter and clock together keep the mark apart from those of other processes and
  // of earlier searches.
  const std::string mark = fmt::format("tavlo-window-{}-{}-{}", ::getpid(), ++seq,
                                       std::chrono::steady_clock::now().time_since_epoch().count());
  // Swapping the title and reading the old one happen in a single script, so the page cannot
  // change its title between the two.
  auto was = evaluate(w, fmt::format("(() => {{ const was = document.title; document.title = {}; return was; }})()",
                                     js_string(mark)));
  if (!was) return std::unexpected(was.error());
  auto found = desktop::find_window_titled(mark, 3s);
  // The old title is put back only if the mark is still there: a title that the page set during
  // the search is newer and stays.
  const std::string title = was->is_string() ? was->get<std::string>() : std::string();
  (void)evaluate(w, fmt::format("if (document.title === {}) document.title = {}", js_string(mark), js_string(title)));
  if (!found) {
    // The browser draws its windows elsewhere (Wayland of its own): a second search would only wait again.
    w->native_unknown = true;
    return std::unexpected(found.error());
  }
  w->native = *found;
  return w->native;
}

namespace {

Monitor desktop_monitor(const platform::desktop::DesktopMonitor& d, double scale) {
  Monitor m;
  m.name = d.name;
  m.area = {d.area.x, d.area.y, d.area.width, d.area.height};
  m.work_area = {d.work_area.x, d.work_area.y, d.work_area.width, d.work_area.height};
  m.scale = scale;
  return m;
}

// The shared area of two rectangles in square pixels. Edges are computed in 64 bits because a
// position plus a width can exceed 32. A window from 1800 to 2200 on a monitor from 0 to 1920
// shares 120 columns; rectangles that merely touch share nothing.
std::int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
  std::int64_t w = std::min<std::int64_t>(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width) -
                   std::max<std::int64_t>(a.x, b.x);
  std::int64_t h = std::min<std::int64_t>(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height) -
                   std::max<std::int64_t>(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The screen as the page sees it: where the desktop's monitors cannot be read (no X display).
std::expected<std::optional<Monitor>, std::string> page_screen(const std::function<std::expected<json, std::string>()>& ask) {
  auto m = ask();
  if (!m) return std::unexpected(m.error());
  // An answer of another shape means that the screen is unknown, which is a result without a value
  // and not an error.
  if (!m->is_array() || m->size() != 7) return std::optional<Monitor>();
  double s = (*m)[6].get<double>();
  // Page values are logical and are scaled to physical pixels. The screen's own position is not
  // known to the page and is taken as 0, 0.
  auto px = [s](const json& v) { return static_cast<std::int32_t>(std::lround(v.get<double>() * s)); };
  Monitor mon;
  mon.name = "screen";
  mon.scale = s;
  mon.area = {0, 0, static_cast<std::uint32_t>(px((*m)[0])), static_cast<std::uint32_t>(px((*m)[1]))};
  mon.work_area = {px((*m)[2]), px((*m)[3]), static_cast<std::uint32_t>(px((*m)[4])),
                   static_cast<std::uint32_t>(px((*m)[5]))};
  return std::optional<Monitor>(mon);
}

}  // namespace

std::expected<std::optional<Monitor>, std::string> ChromiumHost::current_monitor(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  if (auto all = platform::desktop::monitors(); all && !all->empty()) {
    // The monitor holding most of the window; the primary one when the window is on none.
    const platform::desktop::DesktopMonitor* best = &all->front();
    if (auto outer = outer_rect(label)) {
      // Starts at 0 and needs a larger overlap, so a window that lies on no monitor keeps the
      // first in the list, and of two equal shares the earlier monitor wins.
      std::int64_t most = 0;
      for (auto& d : *all) {
        std::int64_t o = overlap(*outer, {d.area.x, d.area.y, d.area.width, d.area.height});
        if (o > most) {
          most = o;
          best = &d;
        }
      }
    }
    return std::optional<Monitor>(desktop_monitor(*best, (*w)->scale));
  }
  return page_screen([&] {
    return evaluate(*w, "[screen.width, screen.height, screen.availLeft||0, screen.availTop||0, screen.availWidth,"
                        " screen.availHeight, devicePixelRatio]");
  });
}

std::expected<std::optional<Monitor>, std::string> ChromiumHost::primary_monitor() {
  auto all = available_monitors();
  if (!all) return std::unexpected(all.error());
  if (all->empty()) return std::optional<Monitor>();
  // The first of the list counts as the primary monitor, so the order of available_monitors
  // matters.
  return std::optional<Monitor>(all->front());
}

std::expected<std::vector<Monitor>, std::string> ChromiumHost::available_monitors() {
  auto w = find("main");
  if (!w) {
    auto all = app_windows();
    if (!all.empty()) w = all.front();
  }
  std::vector<Monitor> out;
  if (auto all = platform::desktop::monitors(); all && !all->empty()) {
    // The browser scales every monitor alike; its windows know by how much.
    const double scale = w ? w->scale : platform::desktop::desktop_scale();
    for (auto& d : *all) out.push_back(desktop_monitor(d, scale));
    return out;
  }
  // Without a desktop list a page has to be asked, and with no window there is none to ask: the
  // list is empty, which is not an error.
  if (!w) return out;
  auto m = current_monitor(w->label);
  if (!m) return std::unexpected(m.error());
  if (*m) out.push_back(**m);
  return out;
}

std::expected<WindowFlags, std::string> ChromiumHost::window_flags(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  WindowFlags f;
  auto b = window_bounds(*w);
  if (!b) return std::unexpected(b.error());
  auto state = b->value("windowState", "normal");
  f.fullscreen = state == "fullscreen";
  f.maximized = state == "maximized";
  f.minimized = state == "minimized";
  f.visible = !f.minimized;
  // When the page does not answer, the focus, title and scale keep their defaults and the flags
  // from the browser are returned all the same.
  auto m = evaluate(*w, "[document.hasFocus(), document.title, devicePixelRatio]");
  if (m && m->is_array() && m->size() == 3) {
    f.focused = (*m)[0].get<bool>();
    f.title = (*m)[1].get<std::string>();
    f.scale = (*m)[2].get<double>();
  }
  f.resizable = (*w)->resizable;
  f.always_on_top = (*w)->always_on_top;
  f.decorated = true;
  return f;
}

std::expected<void, std::string> ChromiumHost::set_title(const std::string& label, const std::string& title) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto r = evaluate(*w, "document.title = " + js_string(title));
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> ChromiumHost::set_fullscreen(const std::string& label, bool on) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  // Leaving full screen goes to the normal state, also when the window was maximized before it.
  return set_bounds(*w, {{"windowState", on ? "fullscreen" : "normal"}});
}

// Records the wish and reports success even when the desktop cannot be told. window_flags returns
// the recorded value, not what the desktop does.
std::expected<void, std::string> ChromiumHost::set_always_on_top(const std::string& label, bool on) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  (*w)->always_on_top = on;
  // Without a desktop display (headless, Wayland alone) the flag is all there is.
  if (auto native = native_window(*w)) (void)platform::desktop::set_above(*native, on);
  return {};
}

std::expected<void, std::string> ChromiumHost::set_resizable(const std::string& label, bool on) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  (*w)->resizable = on;
  auto native = native_window(*w);
  // Without a desktop window the recorded flag is all that changes, and poll_windows still upholds
  // the minimum by resizing.
  if (!native) return {};
  // A resizable window keeps its own minimum, in physical pixels of the desktop's window, which holds the
  // page's viewport and nothing else (the window manager draws the frame around it).
  const auto& o = (*w)->options;
  const double s = (*w)->scale;
  std::optional<std::uint32_t> min_w, min_h;
  // A minimum of 400 at scale 1.5 is 600 physical pixels. A side without a minimum stays empty and
  // is not limited.
  if (o.min_width) min_w = static_cast<std::uint32_t>(std::lround(*o.min_width * s));
  if (o.min_height) min_h = static_cast<std::uint32_t>(std::lround(*o.min_height * s));
  (void)platform::desktop::set_resizable(*native, on, min_w, min_h);
  return {};
}

std::expected<void, std::string> ChromiumHost::toggle_maximize(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto b = window_bounds(*w);
  if (!b) return std::unexpected(b.error());
  bool maximized = b->value("windowState", "") == "maximized";
  return set_bounds(*w, {{"windowState", maximized ? "normal" : "maximized"}});
}

std::expected<void, std::string> ChromiumHost::center_window(const std::string& label) {
  auto w = need(label);
  if (!w) return std::unexpected(w.error());
  auto mon = current_monitor(label);
  auto outer = outer_rect(label);
  // Both the screen and the window's size are needed to find the middle; with either missing the
  // window stays where it is.
  if (!mon || !*mon || !outer) return std::unexpected(std::string("the window's screen is unknown"));
  auto& wa = (**mon).work_area;
  // Centred in the work area, so panels are left out: a width of 1920 and a window of 1200 give
  // 360. The sizes are unsigned, so the comparison comes first to keep a larger window from
  // wrapping around.
  std::int32_t x = wa.x + static_cast<std::int32_t>(wa.width > outer->width ? (wa.width - outer->width) / 2 : 0);
  std::int32_t y = wa.y + static_cast<std::int32_t>(wa.height > outer->height ? (wa.height - outer->height) / 2 : 0);
  return set_outer_position(label, x, y);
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
    cdp_->call_async("Browser.getWindowBounds", {{"windowId", w->window_id}}, {},
                     [this, w](std::expected<json, cdp::CallError> r) {
                       if (!r) return;
                       auto b = (*r)["bounds"];
                       // The answer comes outside the main loop and is posted there, because
                       // handlers run there and the window may have been destroyed since the
                       // question was sent.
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
                             // The inner size is raised to the minimum and the frame added back:
                             // with a minimum of 400 and a frame of 16, a window 316 wide has 300
                             // inside and is set to 416.
                             int nw = static_cast<int>(std::max<double>(iw, o.min_width.value_or(0))) + w->frame_w;
                             int nh = static_cast<int>(std::max<double>(ih, o.min_height.value_or(0))) + w->frame_h;
                             cdp_->notify("Browser.setWindowBounds",
                                          {{"windowId", w->window_id}, {"bounds", {{"width", nw}, {"height", nh}}}});
                             // What the window becomes, not the size it briefly had.
                             now.width = static_cast<std::uint32_t>(std::lround(nw * s));
                             now.height = static_cast<std::uint32_t>(std::lround(nh * s));
                           }
                         }
                         auto before = w->bounds;
                         // Bounds of a maximized, minimized or full-screen window are not stored,
                         // so the file keeps the size that the window returns to.
                         if (state == "normal") w->bounds = now;
                         // The first poll has nothing to compare with and fires no event. Changes
                         // of state alone fire none either; a difference is measured from one
                         // normal state to the next.
                         if (before && state == "normal") {
                           if (before->x != now.x || before->y != now.y) fire(w, WindowEvent::Moved);
                           if (before->width != now.width || before->height != now.height)
                             fire(w, WindowEvent::Resized);
                         }
                       });
                     });
  }
  // Set again after each round without waiting for the answers. Cancelling the timer gives its
  // handler an error, which ends the chain.
  poll_timer_->expires_after(400ms);
  poll_timer_->async_wait([this](const boost::system::error_code& ec) {
    if (!ec) poll_windows();
  });
}

void ChromiumHost::save_state() {
  if (!data_dir_) return;
  {
    std::lock_guard lock(mu_);
    // Open windows update their entries and those of windows closed earlier stay, so a window
    // comes back to its place even if it was not open at the end.
    for (auto& [label, w] : windows_)
      if (!w->destroyed && w->bounds)
        saved_state_[label] = {w->bounds->x, w->bounds->y,
                               static_cast<std::uint32_t>(std::max(0.0, w->bounds->width - w->frame_w * w->scale)),
                               static_cast<std::uint32_t>(std::max(0.0, w->bounds->height - w->frame_h * w->scale)),
                               w->window_state == "maximized", w->window_state == "fullscreen"};
  }
  // Only the application's windows; the sign-in windows are sized anew each time.
  std::map<std::string, WindowState> keep;
  for (auto& [label, s] : saved_state_)
    if (label.rfind("sign-in", 0) != 0) keep[label] = s;
  (void)save_window_state(*data_dir_ / kWindowStateFile, keep);
}

// ---- exit ----------------------------------------------------------------------------------------------------

void ChromiumHost::exit_requested(int code) {
  // Asks the application first. A refusal counts only while the browser is connected, since
  // without it no window is left that could ask again.
  if (exiting_) return;
  ExitRequest r{code};
  if (on_run_event_) on_run_event_(*this, RunEvent::ExitRequested, &r);
  if (r.prevented && cdp_ && !cdp_->closed()) return;
  begin_exit(code);
}

void ChromiumHost::begin_exit(int code) {
  // The exchange lets one caller through. browser_gone calls this after exit_requested may have
  // done so already, and the second call has no effect.
  if (exiting_.exchange(true)) return;
  exit_code_ = code;
  // Saved while the windows are still in the map and before the browser is asked to close them.
  save_state();
  if (on_run_event_) on_run_event_(*this, RunEvent::Exit, nullptr);
  if (poll_timer_) poll_timer_->cancel();
  // A proper close keeps the page's local storage; the pipe's end confirms the browser is gone.
  if (cdp_ && !cdp_->closed()) (void)call("Browser.close", json::object(), {}, 5s);
  if (browser_pid_ > 0) {
    // Polled instead of waited for, so that a hanging browser cannot block the exit: after 8
    // seconds its whole group is killed. A result of 0 means that it is still running, and any
    // other ends the loop.
    auto deadline = std::chrono::steady_clock::now() + 8s;
    int status = 0;
    while (::waitpid(browser_pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-browser_pid_, SIGKILL);
        ::waitpid(browser_pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    // Helpers of the browser that outlived it.
    ::kill(-browser_pid_, SIGKILL);
    browser_pid_ = -1;
  }
  if (cdp_) cdp_->close();
  // The last step of the exit: the loop stops after this handler, and work that is still queued on
  // it is not run.
  loop_done_ = true;
  main_work_.reset();
  main_.stop();
}

// The pipe ended: the browser closed its last window, crashed or was killed.
void ChromiumHost::browser_gone() {
  if (exiting_) return;
  // Collected first, because window_destroyed takes mu_ and removes entries from the map that
  // would be iterated.
  std::vector<WinPtr> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [_, w] : windows_)
      if (!w->destroyed) all.push_back(w);
  }
  for (auto& w : all) window_destroyed(w);
  int code = 0;
  // The application hears of the exit as usual. Its refusal is not honoured if the connection is
  // closed, and the call after it makes sure of the end.
  exit_requested(code);
  begin_exit(code);  // without a web view nothing can hold the exit back
}

// The order matters: no new commands first, then the runtime threads, then the pool, whose tasks
// may still be waiting for the browser. Only after they are joined can cdp_ go, which they use.
// Clearing what was released makes a second call harmless.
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

// Runs the whole life of the application on the calling thread. The order is fixed: the channel
// before the browser, since pages carry its address, and the browser before the first task of the
// loop, which needs its window.
int ChromiumHost::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  pthread_setname_np(pthread_self(), "main");
  for (int i = 0; i < 4; ++i)
    runtime_threads_.emplace_back([this, i] {
      // Linux limits a thread name to 15 characters, which "runtime-3" stays well within.
      pthread_setname_np(pthread_self(), fmt::format("runtime-{}", i).c_str());
      runtime_.run();
    });
  // Factories get the finished App with its threads running, but neither the channel nor a window
  // exists at this point.
  for (auto& f : factories_)
    for (auto& s : f(*this)) sets_.push_back(std::move(s));
  // Read before the first window is fitted, which looks up its saved place by label.
  if (data_dir_) saved_state_ = load_window_state(*data_dir_ / kWindowStateFile);
  if (deep_links_) asio::post(pool_, [this] { register_scheme_handler(manifest_); });

  ipc_ = std::make_unique<IpcServer>(settings_.origin, [this](Request r, Responder d) { on_ipc(std::move(r), std::move(d)); });
  // fatal_ must not return, so what follows can rely on the channel and the browser being there.
  if (auto r = ipc_->start(); !r) fatal_(r.error());
  if (auto r = start_browser(); !r) fatal_(r.error());

  // Signals become ordinary work of the main loop, so the exit may lock, allocate and wait, which
  // a raw signal handler could not.
  asio::signal_set signals(main_, SIGINT, SIGTERM, SIGHUP);
  std::function<void()> wait_signal;
  wait_signal = [&] {
    signals.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      request_exit(0);
      // A wait serves one signal and is renewed here, so that a second signal still arrives after
      // the application has refused the first. The lambdas refer to locals of this method, which
      // stays active until the loop has ended.
      wait_signal();
    });
  };
  wait_signal();

  // Queued now and run as the loop's first work. The setup step finds the main window present,
  // Ready follows a successful setup, and polling starts last, so handlers see no geometry event
  // before Ready.
  asio::post(main_, [this] {
    create_manifest_windows();
    // From here on windows that the application did not ask for are closed.
    started_ = true;
    if (setup_)
      if (auto r = setup_(*this); !r) fatal_(fmt::format("Failed to setup app: {}", r.error()));
    if (on_run_event_) on_run_event_(*this, RunEvent::Ready, nullptr);
    poll_timer_ = std::make_unique<asio::steady_timer>(main_);
    poll_windows();
  });
  main_.run();
  signals.cancel();
  // After the loop, so that no handler is running on this thread while the runtime threads and the
  // pool are joined.
  shutdown_threads();
  return exit_code_;
}

// ---- the handed-over start --------------------------------------------------------------------------------

class HandedOver final : public Host {
 public:
  bool handed_over() const override { return true; }
  int run(RunEventHandler) override { return 0; }
  App& app() override { std::abort(); }
};

// Gives nullptr for an App that is not this host, such as a substitute in a test, and the free
// functions below then fall back to a neutral answer.
ChromiumHost* as_host(App& app) { return dynamic_cast<ChromiumHost*>(&app); }

}  // namespace

// ---- Builder --------------------------------------------------------------------------------------------------

Builder& Builder::single_instance(SecondInstanceHandler on_second_instance) {
  single_instance_ = true;
  on_second_instance_ = std::move(on_second_instance);
  return *this;
}
Builder& Builder::deep_links() {
  deep_links_ = true;
  return *this;
}
// Adds to a list and so can be called several times; run() calls the factories in this order. The
// other handlers of the builder replace the earlier value.
Builder& Builder::command_sets(CommandSetFactory factory) {
  command_sets_.push_back(std::move(factory));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
Builder& Builder::settings(HostSettings settings) {
  settings_ = std::move(settings);
  return *this;
}
Builder& Builder::on_fatal(std::function<void(const std::string&)> fatal) {
  fatal_ = std::move(fatal);
  return *this;
}

// Checks the parts, settles the single instance and makes the host. The builder is moved from on
// success and must not be used again.
std::expected<std::unique_ptr<Host>, std::string> Builder::build(Context context, std::vector<std::string> argv) {
  if (!context.manifest) return std::unexpected(std::string("no application context"));
  if (!context.assets) return std::unexpected(std::string("no embedded assets"));
  // Each pair is compared, because the host's map would silently let the later value replace the
  // earlier one. The list is short enough for that.
  for (std::size_t i = 0; i < managed_.size(); ++i)
    for (std::size_t j = i + 1; j < managed_.size(); ++j)
      if (managed_[i].first == managed_[j].first)
        return std::unexpected(fmt::format("state for type '{}' is already being managed", managed_[i].first.name()));

  std::unique_ptr<platform::SingleInstance> single;
  // The hand-over callback needs the host, which exists only after the lock decided who runs.
  auto slot = std::make_shared<std::atomic<ChromiumHost*>>(nullptr);
  if (single_instance_) {
    std::error_code ec;
    auto cwd = fs::current_path(ec).string();
    auto name = (context.manifest->identifier.empty() ? std::string("tavlo") : context.manifest->identifier) + "-si";
    auto s = platform::SingleInstance::start(name, argv, cwd, [slot](std::vector<std::string> a, std::string c) {
      // Arrives on the listener thread; handled on the main loop once the host runs.
      for (int i = 0; i < 200 && !slot->load(); ++i) std::this_thread::sleep_for(10ms);
      // The host is waited for up to 200 times 10 ms, about two seconds. The posted work then
      // stays queued until run() starts the loop, so an early second start is not lost.
      if (auto* h = slot->load()) {
        boost::asio::post(h->main_loop(), [h, a = std::move(a), c = std::move(c)]() mutable {
          h->on_second(std::move(a), std::move(c));
        });
      }
    });
    if (!s) return std::unexpected(s.error());
    // The other process has received the command line. No host is created, hence neither a browser
    // nor a channel is started here.
    if (!(*s)->primary()) return std::unique_ptr<Host>(new HandedOver());
    single = std::move(*s);
  }
  // The lock of the single instance moves into the host and is held until shutdown_threads
  // releases it.
  auto host = std::make_shared<ChromiumHost>(std::move(*this), std::move(context), std::move(argv), std::move(single));
  slot->store(host.get());
  // The Host handle keeps the shared object alive (channels hold weak references to it).
  struct Holder final : Host {
    std::shared_ptr<ChromiumHost> h;
    bool handed_over() const override { return false; }
    int run(RunEventHandler e) override { return h->run(std::move(e)); }
    App& app() override { return h->app(); }
  };
  auto holder = std::make_unique<Holder>();
  holder->h = std::move(host);
  return std::unique_ptr<Host>(std::move(holder));
}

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
  // Also empty before the channel has been created in run().
  if (auto* h = as_host(app)) return h->ipc();
  return {};
}

// Reads the variables through `env`, so a caller can supply its own. Variables are not merged: the
// first that yields a language ends the search.
std::vector<std::string> desktop_languages(const std::function<const char*(const char*)>& env) {
  std::vector<std::string> out;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env(name);
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
      auto colon = rest.find(':');
      // With no colon left, npos makes substr take the whole rest. An empty entry, as in "it::en",
      // gives no tag and is skipped.
      auto tag = language_tag(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (tag.empty()) continue;
      // Each region's language also stands alone, after it.
      for (auto t : {tag, tag.substr(0, tag.find('-'))})
        if (std::ranges::find(out, t) == out.end()) out.push_back(t);
    }
    // Duplicates have been left out on the way: "en_US:en_GB" gives en-US, en, en-GB, with the
    // plain language after the first region that brought it.
    if (!out.empty()) break;
  }
  return out;
}

}  // namespace tavlo::shell
