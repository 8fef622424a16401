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

struct RecordedEvent {
  std::string target;  // "" for every window
  std::string event;
  json payload;
};

class TestApp : public shell::App, public shell::ChannelSink, public std::enable_shared_from_this<TestApp> {
 public:
  // `data_dir` is the application data directory (a temporary folder of the test).
  static std::shared_ptr<TestApp> make(std::filesystem::path data_dir);
  ~TestApp() override;

  boost::asio::io_context& main_loop() override { return main_; }
  boost::asio::io_context& runtime() override { return runtime_; }
  boost::asio::thread_pool& blocking_pool() override { return pool_; }
  const shell::Manifest& manifest() const override;
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;

  std::vector<std::string> window_labels() override;
  bool has_window(const std::string& label) override;
  std::expected<void, std::string> create_window(const shell::WindowOptions& options) override;
  std::expected<void, std::string> close_window(const std::string& label) override;
  std::expected<void, std::string> destroy_window(const std::string& label) override;
  std::expected<void, std::string> show_window(const std::string& label) override;
  std::expected<void, std::string> focus_window(const std::string& label) override;
  std::expected<shell::PhysicalRect, std::string> inner_rect(const std::string& label) override;
  std::expected<shell::PhysicalRect, std::string> outer_rect(const std::string& label) override;
  std::expected<void, std::string> set_inner_size(const std::string& label, double w, double h) override;
  std::expected<void, std::string> set_outer_position(const std::string& label, std::int32_t x,
                                                      std::int32_t y) override;
  std::expected<std::optional<shell::Monitor>, std::string> current_monitor(const std::string& label) override;
  std::expected<std::optional<shell::Monitor>, std::string> primary_monitor() override;
  std::expected<std::vector<shell::Monitor>, std::string> available_monitors() override;
  std::expected<shell::WindowFlags, std::string> window_flags(const std::string& label) override;
  std::expected<void, std::string> set_title(const std::string& label, const std::string& title) override;
  std::expected<void, std::string> set_fullscreen(const std::string& label, bool on) override;
  std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) override;
  std::expected<void, std::string> set_resizable(const std::string& label, bool on) override;
  std::expected<void, std::string> toggle_maximize(const std::string& label) override;
  std::expected<void, std::string> center_window(const std::string& label) override;
  void on_window_event(const std::string& label, std::function<void(shell::WindowEvent)> handler) override;

  void emit(const std::string& event, const json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const json& payload) override;
  std::expected<shell::Channel, std::string> channel(const std::string& window, const json& value) override;
  void request_exit(int code) override;
  // The Archivio's engine state below is what this application manages for its module.
  std::shared_ptr<void> managed_value(std::type_index type) override;
  void channel_send(const std::string& window, std::uint64_t id, json message) override;

  // ---- for tests ----
  // A channel object as the page would pass it, and the messages it has received.
  json new_channel();
  std::vector<json> channel_messages(std::uint64_t id);
  // Waits until `pred(messages)` holds or the timeout passes; returns the messages either way.
  std::vector<json> wait_channel(std::uint64_t id, const std::function<bool(const std::vector<json>&)>& pred,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::vector<RecordedEvent> events();
  std::vector<RecordedEvent> wait_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int exit_requests() const;
  // Runs `fn` on the main loop and waits for it.
  void on_main(const std::function<void()>& fn);

  archivio::Archivio state;
  struct Window {
    shell::WindowOptions options;
    bool visible = true, focused = false;
    shell::WindowFlags flags;
    shell::PhysicalRect inner{0, 0, 0, 0}, outer{0, 0, 0, 0};
    std::vector<std::function<void(shell::WindowEvent)>> handlers;
  };
  // Windows as tests see them; guarded by `mu`.
  std::map<std::string, Window> windows;
  std::optional<shell::Monitor> monitor;  // what current/primary monitor answer
  mutable std::mutex mu;

 private:
  explicit TestApp(std::filesystem::path data_dir);
  std::filesystem::path data_dir_;
  boost::asio::io_context main_, runtime_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> main_work_, runtime_work_;
  boost::asio::thread_pool pool_{4};
  std::vector<std::thread> threads_;
  std::condition_variable cv_;
  std::uint64_t next_channel_ = 1;
  std::map<std::uint64_t, std::vector<json>> channels_;
  std::vector<RecordedEvent> events_;
  int exit_requests_ = 0;
};

// Runs one command through `entry` as the dispatcher would (on the right thread) and waits for its reply.
shell::Reply invoke(TestApp& app, const cmd::CommandEntry& entry, shell::Request request);
// Shorthand for a JSON request from the main window.
shell::Request json_request(std::string command, json args);
shell::Request raw_request(std::string command, shell::Bytes body, std::vector<shell::Header> headers);

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavlo::test
