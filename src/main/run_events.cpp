#include "main/run_events.hpp"

#include "main/call_guard.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::core {

void on_main_window_event(shell::App& app, const std::string& label, shell::WindowEvent event) {
  if (label != "main" || event != shell::WindowEvent::Destroyed) return;
  for (const auto& other : app.window_labels())
    if (other.size() >= 7 && other.compare(0, 7, "sign-in") == 0) (void)app.destroy_window(other);
}

void on_run_event(shell::App& app, shell::RunEvent event, shell::ExitRequest* request) {
  switch (event) {
    case shell::RunEvent::ExitRequested: {
      if (!CALL_GUARD.exchange(false)) return;
      if (!app.has_window("call")) return;
      if (request) request->prevent();
      app.emit("call-quit", nullptr);
      (void)app.show_window("call");
      (void)app.focus_window("call");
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
    (void)app.show_window("main");
    (void)app.focus_window("main");
  }
}

}  // namespace tavlo::core
