// An application handle for native tests: real threads (main loop, runtime, blocking pool), windows kept
// in memory, and every event and channel message recorded so that tests can wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "archivio/state.hpp"
#include "command/command.hpp"
#include "shell/app.hpp"
#include "shell/manifest.hpp"

namespace tavlo::test {

using shell::json;

// One call of emit or emit_to, kept in the order in which the calls took the lock.
struct RecordedEvent {
  std::string target;  // "" for every window
  std::string event;
  json payload;
};

// The async_ methods are what the application interface asks for, and each hands over to the now_
// method of the same name, which does the work under mu. Tests may call the now_ methods directly
// and skip the coroutine. As a ChannelSink the object also receives what is sent through the
// channels it hands out, so both ends of a channel meet here.
class TestApp : public shell::App, public shell::ChannelSink, public std::enable_shared_from_this<TestApp> {
 public:
  // `data_dir` is the application data directory (a temporary folder of the test).
  static std::shared_ptr<TestApp> make(std::filesystem::path data_dir);
  // Blocks until the pool jobs have ended and the loop threads have been joined.
  ~TestApp() override;

  // Run by a single thread, so its handlers never overlap, and a handler that blocks holds up the
  // whole loop.
  boost::asio::io_context& main_loop() override { return main_; }
  // Run by four threads, so handlers posted here may run at the same time and out of order unless
  // a strand keeps them apart.
  boost::asio::io_context& runtime() override { return runtime_; }
  boost::asio::thread_pool& blocking_pool() override { return pool_; }
  const shell::Manifest& manifest() const override;
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;

  std::vector<std::string> window_labels() override;
  bool has_window(const std::string& label) override;
  // The options are taken by value so that they live in the coroutine's frame. Nothing happens
  // until the awaitable is awaited; the body then runs through without suspending. The same holds
  // for the other async_ methods.
  boost::asio::awaitable<std::expected<void, std::string>> async_create_window(shell::WindowOptions options) override {
    co_return now_create_window(options);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_close_window(std::string label) override {
    co_return now_close_window(label);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_destroy_window(std::string label) override {
    co_return now_destroy_window(label);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_show_window(std::string label) override {
    co_return now_show_window(label);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_focus_window(std::string label) override {
    co_return now_focus_window(label);
  }
  boost::asio::awaitable<std::expected<shell::PhysicalRect, std::string>> async_inner_rect(std::string label) override {
    co_return now_inner_rect(label);
  }
  boost::asio::awaitable<std::expected<shell::PhysicalRect, std::string>> async_outer_rect(std::string label) override {
    co_return now_outer_rect(label);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_set_inner_size(std::string label, double w, double h) override {
    co_return now_set_inner_size(label, w, h);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_set_outer_position(std::string label, std::int32_t x, std::int32_t y) override {
    co_return now_set_outer_position(label, x, y);
  }
  boost::asio::awaitable<std::expected<std::optional<shell::Monitor>, std::string>> async_current_monitor(std::string label) override {
    co_return now_current_monitor(label);
  }
  boost::asio::awaitable<std::expected<std::optional<shell::Monitor>, std::string>> async_primary_monitor() override {
    co_return now_primary_monitor();
  }
  boost::asio::awaitable<std::expected<std::vector<shell::Monitor>, std::string>> async_available_monitors() override {
    co_return now_available_monitors();
  }
  boost::asio::awaitable<std::expected<shell::WindowFlags, std::string>> async_window_flags(std::string label) override {
    co_return now_window_flags(label);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_set_title(std::string label, std::string title) override {
    co_return now_set_title(label, title);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_set_fullscreen(std::string label, bool on) override {
    co_return now_set_fullscreen(label, on);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_set_always_on_top(std::string label, bool on) override {
    co_return now_set_always_on_top(label, on);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_set_resizable(std::string label, bool on) override {
    co_return now_set_resizable(label, on);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_toggle_maximize(std::string label) override {
    co_return now_toggle_maximize(label);
  }
  boost::asio::awaitable<std::expected<void, std::string>> async_center_window(std::string label) override {
    co_return now_center_window(label);
  }
  // Windows of a test: nothing to wait on, each call answers at once.
  std::expected<void, std::string> now_create_window(const shell::WindowOptions& options);
  // Same effect as now_destroy_window, including the Destroyed event; a close cannot be refused
  // here.
  std::expected<void, std::string> now_close_window(const std::string& label);
  std::expected<void, std::string> now_destroy_window(const std::string& label);
  std::expected<void, std::string> now_show_window(const std::string& label);
  std::expected<void, std::string> now_focus_window(const std::string& label);
  std::expected<shell::PhysicalRect, std::string> now_inner_rect(const std::string& label);
  std::expected<shell::PhysicalRect, std::string> now_outer_rect(const std::string& label);
  // Takes logical units, while the rectangles hold physical ones, so what now_inner_rect answers
  // differs from w and h when the monitor's scale is not 1.
  std::expected<void, std::string> now_set_inner_size(const std::string& label, double w, double h);
  std::expected<void, std::string> now_set_outer_position(const std::string& label, std::int32_t x, std::int32_t y);
  std::expected<std::optional<shell::Monitor>, std::string> now_current_monitor(const std::string& label);
  std::expected<std::optional<shell::Monitor>, std::string> now_primary_monitor();
  // Holds the one configured monitor, or is empty when there is none.
  std::expected<std::vector<shell::Monitor>, std::string> now_available_monitors();
  std::expected<shell::WindowFlags, std::string> now_window_flags(const std::string& label);
  std::expected<void, std::string> now_set_title(const std::string& label, const std::string& title);
  std::expected<void, std::string> now_set_fullscreen(const std::string& label, bool on);
  std::expected<void, std::string> now_set_always_on_top(const std::string& label, bool on);
  std::expected<void, std::string> now_set_resizable(const std::string& label, bool on);
  std::expected<void, std::string> now_toggle_maximize(const std::string& label);
  std::expected<void, std::string> now_center_window(const std::string& label);
  // Handlers are called in the order they were added, with Destroyed as the only event this class
  // fires. They are gone with the window: a new window under the same label starts without them.
  void on_window_event(const std::string& label, std::function<void(shell::WindowEvent)> handler) override;

  void emit(const std::string& event, const json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const json& payload) override;
  // Requires that a shared_ptr owns this object, as make() arranges.
  std::expected<shell::Channel, std::string> channel(const std::string& window, const json& value) override;
  // Counts the request and ignores the code; the loops go on running, and the test reads the count
  // from exit_requests().
  void request_exit(int code) override;
  // The Archivio's engine state below is what this application manages for its module.
  std::shared_ptr<void> managed_value(std::type_index type) override;
  void channel_send(const std::string& window, std::uint64_t id, json message) override;

  // ---- for tests ----
  // A channel object as the page would pass it, and the messages it has received.
  json new_channel();
  // Returns a copy, which later messages do not change. An id without messages gives an empty
  // list.
  std::vector<json> channel_messages(std::uint64_t id);
  // Waits until `pred(messages)` holds or the timeout passes; returns the messages either way.
  std::vector<json> wait_channel(std::uint64_t id, const std::function<bool(const std::vector<json>&)>& pred,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The whole record since the start, as a copy; it is never cleared, so a wait for a second event
  // of the same name has to count them.
  std::vector<RecordedEvent> events();
  std::vector<RecordedEvent> wait_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int exit_requests() const;
  // Runs `fn` on the main loop and waits for it.
  void on_main(const std::function<void()>& fn);

  // Reached by commands through managed_value, which does not share ownership, so pointers from
  // there must not outlive this object. mu does not guard it in the code of this class.
  archivio::Archivio state;
  struct Window {
    shell::WindowOptions options;
    bool visible = true, focused = false;
    // The visible, focused and title values in here are overwritten in each answer of
    // now_window_flags, so a test that wants to change those sets the fields above or the title in
    // options.
    shell::WindowFlags flags;
    // In physical pixels. The difference between the two sizes is the frame, which
    // now_set_inner_size preserves.
    shell::PhysicalRect inner{0, 0, 0, 0}, outer{0, 0, 0, 0};
    std::vector<std::function<void(shell::WindowEvent)>> handlers;
  };
  // Windows as tests see them; guarded by `mu`.
  std::map<std::string, Window> windows;
  // Read under mu, so a test that changes it while commands are running should hold mu. Empty
  // means no monitor, and sizes are then scaled by 1.
  std::optional<shell::Monitor> monitor;  // what current/primary monitor answer
  // Also guards the channels, the events and the exit count below. Mutable so that the const
  // exit_requests() can lock it.
  mutable std::mutex mu;

 private:
  explicit TestApp(std::filesystem::path data_dir);
  std::filesystem::path data_dir_;
  // Declared before the guards, which are made from them. Being declared after state, windows and
  // mu, the loops are destroyed before those, so handlers dropped with a loop can still refer to
  // them.
  boost::asio::io_context main_, runtime_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> main_work_, runtime_work_;
  // Four jobs can block at once; a fifth waits for a free thread.
  boost::asio::thread_pool pool_{4};
  std::vector<std::thread> threads_;
  // Shared by event and channel waiters, and always used with mu.
  std::condition_variable cv_;
  // The first channel gets 1, the next 2; numbers are not reused within one object.
  std::uint64_t next_channel_ = 1;
  std::map<std::uint64_t, std::vector<json>> channels_;
  std::vector<RecordedEvent> events_;
  int exit_requests_ = 0;
};

// Runs one command through `entry` as the dispatcher would (on the right thread) and waits for its reply.
shell::Reply invoke(TestApp& app, const cmd::CommandEntry& entry, shell::Request request);
// Shorthand for a JSON request from the main window.
shell::Request json_request(std::string command, json args);
// The body is bytes instead of JSON. Here too the window is set to "main", but no such window is
// created; a command that looks it up needs now_create_window first.
shell::Request raw_request(std::string command, shell::Bytes body, std::vector<shell::Header> headers);

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  // The name ends in two random numbers, which keeps tests running side by side out of each
  // other's folders.
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Only joins the paths and creates nothing. An absolute p replaces the folder, as
  // std::filesystem defines it, so p should be relative.
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavlo::test
