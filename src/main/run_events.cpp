#include "main/run_events.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "main/call_guard.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::core {

namespace {

// Window calls from the main thread's handlers wait on the browser: they run on the runtime, and the
// handler goes on.
void in_background(shell::App& app, boost::asio::awaitable<std::expected<void, std::string>> call) {
  boost::asio::co_spawn(app.runtime(), std::move(call), boost::asio::detached);
}

boost::asio::awaitable<void> show_and_focus(shell::App& app, std::string label) {
  (void)co_await app.async_show_window(label);
  (void)co_await app.async_focus_window(label);
}

// Brings a window to the front (shown first when it was minimised).
void raise(shell::App& app, std::string label) {
  boost::asio::co_spawn(app.runtime(), show_and_focus(app, std::move(label)), boost::asio::detached);
}

}  // namespace

void on_main_window_event(shell::App& app, const std::string& label, shell::WindowEvent event) {
  if (label != "main" || event != shell::WindowEvent::Destroyed) return;
  for (const auto& other : app.window_labels())
    if (other.size() >= 7 && other.compare(0, 7, "sign-in") == 0) in_background(app, app.async_destroy_window(other));
}

void on_run_event(shell::App& app, shell::RunEvent event, shell::ExitRequest* request) {
  switch (event) {
    case shell::RunEvent::ExitRequested: {
      if (!CALL_GUARD.exchange(false)) return;
      if (!app.has_window("call")) return;
      if (request) request->prevent();
      app.emit("call-quit", nullptr);
      raise(app, "call");
      return;
    }
    case shell::RunEvent::Exit:
      run_exit_cleanup();
      return;
    case shell::RunEvent::Ready:
      return;
  }
}

void on_second_instance(shell::App& app, std::vector<std::string> argv, std::string) {
  shell::plugins::deep_link_second_start(app, argv);
  if (app.has_window("main")) {
    raise(app, "main");
  }
}

}  // namespace tavlo::core
