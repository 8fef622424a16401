// The Chromium backend of the desktop shell: the host object, which is the application handle (App) and
// runs the event loop. Its parts live beside it: host.cpp (start, DevTools events, commands, exit),
// windows.cpp (windows and their geometry), monitors.cpp, interception.cpp (the application's pages and
// navigations), browser_process.* (the browser's command line, start and end), push_queue.* (pushes).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "devtools/client.hpp"
#include "platform/await.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "shell/chromium/document_gate.hpp"
#include "shell/chromium/push_queue.hpp"
#include "shell/host.hpp"
#include "shell/ipc_server.hpp"
#include "shell/manifest.hpp"
#include "shell/routing.hpp"
#include "shell/window_state.hpp"

namespace tavlo::shell::chromium {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// One window. Threads: `label`, `options` and `target_id` are set before the window is published in
// `windows_` and never change; `session`, `handlers` and `destroyed` change under the host's `mu_`
// (`destroyed` only on the main thread, which may read it without the lock); `bounds`, `window_state` and
// `close_prevented` belong to the main thread; `native` and `native_unknown` to the desktop search's
// lock; the rest is atomic, as any thread that works on the window reads and writes it.
struct Win {
  std::string label;
  WindowOptions options;
  std::string target_id;
  std::string session;
  std::string token;
  std::atomic<int> window_id{0};
  std::vector<std::function<void(WindowEvent)>> handlers;
  std::shared_ptr<PushQueue> pushes;  // events and channel messages to the page, in order
  // geometry seen by the last poll (outer, physical)
  std::optional<PhysicalRect> bounds;
  std::string window_state = "normal";
  std::atomic<int> frame_w{0}, frame_h{0};  // outer minus inner, logical
  std::atomic<double> scale{1.0};
  std::atomic<bool> resizable{true}, always_on_top{false};
  platform::desktop::NativeWindow native = 0;  // the desktop's window, found on first need
  bool native_unknown = false;                  // searched for in vain: not searched again
  bool close_prevented = false;
  bool destroyed = false;
  // The browser started a navigation of the top frame that has not landed yet (a reload from the
  // keyboard, or one the shell asked for): its confirmation question is not a close.
  std::atomic<bool> navigating{false};
  DocumentGate documents;
};

struct PendingWindow {
  std::string name;          // the window.open name
  std::string opener_target;
  platform::Deliver<std::string> target;  // hands the new page's target id to the waiting opener
};

class ChromiumHost final : public Host, public App, public ChannelSink, public std::enable_shared_from_this<ChromiumHost> {
 public:
  ChromiumHost(Builder&& b, Context context, std::vector<std::string> argv,
               std::unique_ptr<platform::SingleInstance> single)
      : manifest_(*context.manifest), assets_(std::move(context.assets)), settings_(std::move(b.settings_)),
        on_second_instance_(std::move(b.on_second_instance_)), deep_links_(b.deep_links_),
        factories_(std::move(b.command_sets_)),
        router_(std::move(b.invoke_), [this](std::function<void()> job) { asio::post(runtime_, std::move(job)); }),
        window_event_(std::move(b.window_event_)), setup_(std::move(b.setup_)), fatal_(std::move(b.fatal_)),
        argv_(std::move(argv)), single_(std::move(single)), main_work_(main_.get_executor()),
        runtime_work_(runtime_.get_executor()) {
    for (auto& [type, value] : b.managed_) managed_[type] = value;
    if (!settings_.data_dir.empty()) data_dir_ = settings_.data_dir;
    else data_dir_ = platform::app_data_dir(manifest_.identifier);
    if (!fatal_)
      fatal_ = [](const std::string& message) {
        std::fprintf(stderr, "thread 'main' panicked:\n%s\n", message.c_str());
        std::fflush(stderr);
        std::_Exit(101);
      };
  }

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
  asio::awaitable<std::expected<void, std::string>> async_create_window(WindowOptions options) override;
  asio::awaitable<std::expected<void, std::string>> async_close_window(std::string label) override;
  asio::awaitable<std::expected<void, std::string>> async_destroy_window(std::string label) override;
  asio::awaitable<std::expected<void, std::string>> async_show_window(std::string label) override;
  asio::awaitable<std::expected<void, std::string>> async_focus_window(std::string label) override;
  asio::awaitable<std::expected<PhysicalRect, std::string>> async_inner_rect(std::string label) override;
  asio::awaitable<std::expected<PhysicalRect, std::string>> async_outer_rect(std::string label) override;
  asio::awaitable<std::expected<void, std::string>> async_set_inner_size(std::string label, double width, double height) override;
  asio::awaitable<std::expected<void, std::string>> async_set_outer_position(std::string label, std::int32_t x, std::int32_t y) override;
  asio::awaitable<std::expected<std::optional<Monitor>, std::string>> async_current_monitor(std::string label) override;
  asio::awaitable<std::expected<std::optional<Monitor>, std::string>> async_primary_monitor() override;
  asio::awaitable<std::expected<std::vector<Monitor>, std::string>> async_available_monitors() override;
  asio::awaitable<std::expected<WindowFlags, std::string>> async_window_flags(std::string label) override;
  asio::awaitable<std::expected<void, std::string>> async_set_title(std::string label, std::string title) override;
  asio::awaitable<std::expected<void, std::string>> async_set_fullscreen(std::string label, bool on) override;
  asio::awaitable<std::expected<void, std::string>> async_set_always_on_top(std::string label, bool on) override;
  asio::awaitable<std::expected<void, std::string>> async_set_resizable(std::string label, bool on) override;
  asio::awaitable<std::expected<void, std::string>> async_toggle_maximize(std::string label) override;
  asio::awaitable<std::expected<void, std::string>> async_center_window(std::string label) override;
  void on_window_event(const std::string& label, std::function<void(WindowEvent)> handler) override {
    if (auto w = find(label)) {
      std::lock_guard lock(mu_);
      w->handlers.push_back(std::move(handler));
    }
  }

  // ---- App: events and channels ----
  void emit(const std::string& event, const json& payload) override {
    auto item = json::array({"e", event, payload}).dump(-1, ' ', false, json::error_handler_t::replace);
    for (auto& w : app_windows()) push(w, item);
  }
  void emit_to(const std::string& label, const std::string& event, const json& payload) override {
    if (auto w = find(label)) {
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
  std::expected<void, std::string> add_set(std::unique_ptr<CommandSet> set) { return router_.add(std::move(set)); }
  void on_second(std::vector<std::string> argv, std::string cwd) {
    if (on_second_instance_) on_second_instance_(*this, std::move(argv), std::move(cwd));
  }
  std::string ipc() const { return ipc_ ? ipc_->origin() : std::string(); }

 private:
  using WinPtr = std::shared_ptr<Win>;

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
  std::string session_of(const WinPtr& w) {
    std::lock_guard lock(mu_);
    return w->session;
  }
  std::expected<WinPtr, std::string> need(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(fmt::format("window not found: {}", label));
    return w;
  }

  std::expected<json, std::string> call(const std::string& method, json params = json::object(),
                                        const std::string& session = {}, std::chrono::milliseconds timeout = 10s) {
    if (!cdp_) return std::unexpected(std::string("the web view is not running"));
    auto r = cdp_->call_wait(method, std::move(params), session, timeout);
    if (!r) return std::unexpected(r.error().message);
    return std::move(*r);
  }
  // The same call for a coroutine: it suspends until the browser answers or the deadline passes (then
  // the call is forgotten and fails with "the browser did not answer {method} in time").
  asio::awaitable<std::expected<json, std::string>> acall(std::string method, json params = json::object(),
                                                          std::string session = {},
                                                          std::chrono::milliseconds timeout = 10s);
  // Evaluates an expression in the window's page and returns its value.
  asio::awaitable<std::expected<json, std::string>> evaluate(WinPtr w, std::string expression, bool gesture = false);

  void push(const WinPtr& w, std::string item) { w->pushes->push(std::move(item)); }
  std::shared_ptr<PushQueue> make_push_queue();

  // start-up and the loop: the browser is launched and sent its set-up commands first, and the rest of
  // the start runs while it comes up; `browser_answered` then waits for its first answer.
  std::expected<void, std::string> start_browser();
  std::expected<void, std::string> browser_answered();
  // Attaches to the window's page and registers its page script; with `navigate`, the page is sent to its
  // address as soon as the script is on its way (the caller holds the window's documents meanwhile).
  asio::awaitable<std::expected<void, std::string>> attach_window(WinPtr w, bool navigate = false);
  static const std::vector<std::string>& wanted_permissions();
  asio::awaitable<void> settle_grants();
  asio::awaitable<void> create_manifest_windows();
  void on_cdp_event(const devtools::Event& ev);
  void on_request_paused(const json& p);
  void answer_document(const json& p, WinPtr w);
  void serve(const std::string& request_id, const std::string& url, bool by_loopback);
  IpcServer::Asset asset_reply(std::string_view path);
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
  asio::awaitable<std::expected<int, std::string>> window_id(WinPtr w);
  asio::awaitable<std::expected<platform::desktop::NativeWindow, std::string>> native_window(WinPtr w);
  asio::awaitable<std::expected<void, std::string>> set_bounds(WinPtr w, json bounds);
  // The window's bounds as the browser reports them (left, top, width, height, windowState).
  asio::awaitable<std::expected<json, std::string>> window_bounds(WinPtr w);
  asio::awaitable<void> fit_new_window(WinPtr w);
  void shutdown_threads();

  const Manifest& manifest_;
  AssetServer assets_;
  HostSettings settings_;
  SecondInstanceHandler on_second_instance_;
  bool deep_links_ = false;
  std::vector<CommandSetFactory> factories_;
  CommandRouter router_;
  WindowEventHandler window_event_;
  SetupStep setup_;
  std::function<void(const std::string&)> fatal_;
  RunEventHandler on_run_event_;
  std::vector<std::string> argv_;
  std::unique_ptr<platform::SingleInstance> single_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
  std::expected<fs::path, std::string> data_dir_;

  // Declared before the loops so that it goes after them: work they still hold at the end (a command's
  // reply) owns the connection it answers, which needs the channel to close.
  std::unique_ptr<IpcServer> ipc_;
  asio::io_context main_;
  asio::io_context runtime_;
  asio::executor_work_guard<asio::io_context::executor_type> main_work_, runtime_work_;
  asio::thread_pool pool_{8};
  // Windows are opened one at a time: a new page is claimed by the window that opened it.
  platform::AsyncGate opening_;
  // One search of the desktop for a window at a time: two marks on one page would hide each other.
  platform::AsyncGate searching_;
  std::vector<std::thread> runtime_threads_;
  std::unique_ptr<asio::steady_timer> poll_timer_;

  std::unique_ptr<devtools::Client> cdp_;
  // Answers to what the start asks together with the interception, awaited by the first window: whether
  // the permission grant took (`settle_grants`), and the browser's targets (the first window is among them).
  std::shared_ptr<platform::OneValue<bool>> grants_;
  std::shared_ptr<platform::OneValue<std::expected<json, devtools::CallError>>> first_targets_;
  std::optional<std::future<std::expected<json, devtools::CallError>>> fetch_enabled_;
  std::atomic<pid_t> browser_pid_{-1};
  platform::Process browser_;  // started and ended on the main thread

  std::mutex mu_;
  std::map<std::string, WinPtr> windows_;
  std::deque<std::shared_ptr<PendingWindow>> pending_;
  std::set<std::string> closing_targets_;
  std::map<std::string, WindowState> saved_state_;  // under mu_: read by new windows on any thread
  std::atomic<bool> started_{false};
  std::atomic<bool> exiting_{false};
  std::atomic<std::uint64_t> window_seq_{0};
  int exit_code_ = 0;
  bool loop_done_ = false;
};

// The host of a build that won the single-instance lock (or had none).
std::shared_ptr<ChromiumHost> make_host(Builder&& builder, Context context, std::vector<std::string> argv,
                                        std::unique_ptr<platform::SingleInstance> single);

}  // namespace tavlo::shell::chromium
