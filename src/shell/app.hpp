// The application handle that command handlers and run-event handlers receive.
// The real one is the desktop shell (shell/chromium/host); tests use tests/support/test_app.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "platform/await.hpp"
#include "shell/ipc.hpp"

namespace tavlo::shell {

struct Manifest;

struct PhysicalRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct Monitor {
  std::string name;
  PhysicalRect area;       // whole monitor, physical pixels
  PhysicalRect work_area;  // without panels and task bars
  double scale = 1.0;      // dots per inch / 96
};

// Options of a new window. Sizes in logical pixels.
struct WindowOptions {
  std::string label;
  std::string url;          // an application path ("index.html", "/call") or, when remote, an https address
  bool remote = false;      // a page from the web: reaches no command and no shell command set
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;  // logical position; centred when missing
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  // "light" or "dark": the colour scheme the window's pages see, whatever the desktop's; empty: the
  // desktop's. A window of the application's own pages without one takes the main window's.
  std::string theme;
  // Called on the main thread for every navigation of the window (first load included);
  // false refuses it. Missing: only the application's own pages and https documents load.
  std::function<bool(const std::string& url)> navigation_filter;
};

struct WindowFlags {
  bool visible = true, focused = false, fullscreen = false, maximized = false, minimized = false;
  bool resizable = true, always_on_top = false, decorated = true;
  std::string title;
  double scale = 1.0;
};

enum class WindowEvent { CloseRequested, Destroyed, Focused, Blurred, Moved, Resized };

class App {
 public:
  virtual ~App() = default;

  // Threads: the main loop (inline commands, window events), the task runtime, the blocking pool.
  virtual boost::asio::io_context& main_loop() = 0;
  virtual boost::asio::io_context& runtime() = 0;
  virtual boost::asio::thread_pool& blocking_pool() = 0;

  virtual const Manifest& manifest() const = 0;
  // The roaming application-data folder joined with the application identifier.
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

  // Windows, addressed by label.
  virtual std::vector<std::string> window_labels() = 0;
  virtual bool has_window(const std::string& label) = 0;
  // The window calls wait on the browser: a handler co_awaits them (the wait suspends it without
  // holding its thread, each call within its deadline). They may run on any executor and never throw.
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_create_window(WindowOptions options) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_close_window(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_destroy_window(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_show_window(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_focus_window(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<PhysicalRect, std::string>> async_inner_rect(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<PhysicalRect, std::string>> async_outer_rect(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_set_inner_size(std::string label, double width, double height) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_set_outer_position(std::string label, std::int32_t x, std::int32_t y) = 0;
  virtual boost::asio::awaitable<std::expected<std::optional<Monitor>, std::string>> async_current_monitor(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<std::optional<Monitor>, std::string>> async_primary_monitor() = 0;
  virtual boost::asio::awaitable<std::expected<std::vector<Monitor>, std::string>> async_available_monitors() = 0;
  virtual boost::asio::awaitable<std::expected<WindowFlags, std::string>> async_window_flags(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_set_title(std::string label, std::string title) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_set_fullscreen(std::string label, bool on) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_set_always_on_top(std::string label, bool on) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_set_resizable(std::string label, bool on) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_toggle_maximize(std::string label) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> async_center_window(std::string label) = 0;

  // The same calls for code that is no handler of a loop (tests, tools): they wait on this thread.
  std::expected<void, std::string> create_window(const WindowOptions& options) { return platform::run_here(async_create_window(options)); }
  std::expected<void, std::string> close_window(const std::string& label) { return platform::run_here(async_close_window(label)); }
  std::expected<void, std::string> destroy_window(const std::string& label) { return platform::run_here(async_destroy_window(label)); }
  std::expected<void, std::string> show_window(const std::string& label) { return platform::run_here(async_show_window(label)); }
  std::expected<void, std::string> focus_window(const std::string& label) { return platform::run_here(async_focus_window(label)); }
  std::expected<PhysicalRect, std::string> inner_rect(const std::string& label) { return platform::run_here(async_inner_rect(label)); }
  std::expected<PhysicalRect, std::string> outer_rect(const std::string& label) { return platform::run_here(async_outer_rect(label)); }
  std::expected<void, std::string> set_inner_size(const std::string& label, double width, double height) { return platform::run_here(async_set_inner_size(label, width, height)); }
  std::expected<void, std::string> set_outer_position(const std::string& label, std::int32_t x, std::int32_t y) { return platform::run_here(async_set_outer_position(label, x, y)); }
  std::expected<std::optional<Monitor>, std::string> current_monitor(const std::string& label) { return platform::run_here(async_current_monitor(label)); }
  std::expected<std::optional<Monitor>, std::string> primary_monitor() { return platform::run_here(async_primary_monitor()); }
  std::expected<std::vector<Monitor>, std::string> available_monitors() { return platform::run_here(async_available_monitors()); }
  std::expected<WindowFlags, std::string> window_flags(const std::string& label) { return platform::run_here(async_window_flags(label)); }
  std::expected<void, std::string> set_title(const std::string& label, const std::string& title) { return platform::run_here(async_set_title(label, title)); }
  std::expected<void, std::string> set_fullscreen(const std::string& label, bool on) { return platform::run_here(async_set_fullscreen(label, on)); }
  std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) { return platform::run_here(async_set_always_on_top(label, on)); }
  std::expected<void, std::string> set_resizable(const std::string& label, bool on) { return platform::run_here(async_set_resizable(label, on)); }
  std::expected<void, std::string> toggle_maximize(const std::string& label) { return platform::run_here(async_toggle_maximize(label)); }
  std::expected<void, std::string> center_window(const std::string& label) { return platform::run_here(async_center_window(label)); }
  // Called on the main thread for each event of the window with that label.
  virtual void on_window_event(const std::string& label, std::function<void(WindowEvent)> handler) = 0;

  // Application events to the interface (every window, or one).
  virtual void emit(const std::string& event, const json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const json& payload) = 0;

  // Makes a channel object usable by a handler (the page names it in its arguments).
  virtual std::expected<Channel, std::string> channel(const std::string& window, const json& value) = 0;
  // The channel named in a request's arguments: its messages go back the way the request came (the page's
  // socket, for a call made over it) or else as the page's pushes.
  std::expected<Channel, std::string> channel(const Request& request, const json& value) {
    auto c = channel(request.window, value);
    if (c && request.channels) return c->through(request.channels);
    return c;
  }

  // Asks the process to end (an exit request that the run-event handler may hold back).
  virtual void request_exit(int code) = 0;

  // The value of this type that the application manages for its modules (one per type, set up
  // before the first command); nullptr when there is none.
  virtual std::shared_ptr<void> managed_value(std::type_index type) {
    (void)type;
    return nullptr;
  }
  template <class T>
  std::shared_ptr<T> state() {
    return std::static_pointer_cast<T>(managed_value(std::type_index(typeid(T))));
  }
};

}  // namespace tavlo::shell
