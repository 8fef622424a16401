// The application's reactions to window events, to the event loop's run events and to a second start.
#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/host.hpp"

namespace tavlo::core {

// Reacts only to the destroyed event of the window "main": every sign-in window goes with it.
void on_main_window_event(shell::App& app, const std::string& label, shell::WindowEvent event);
// The exit request (held back once by the call guard while a call window exists) and the exit itself.
void on_run_event(shell::App& app, shell::RunEvent event, shell::ExitRequest* request);
// A later start's command line: its deep link, then the main window brought forward.
void on_second_instance(shell::App& app, std::vector<std::string> argv, std::string cwd);

// Stops the child programs at exit: the review session, then the Claude Code runs, then the previews.
void run_exit_cleanup();

}  // namespace tavlo::core
