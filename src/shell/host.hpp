// The desktop shell: builds the application (command sets, managed state, handlers), starts the web
// view (a Chromium-family browser driven over the DevTools protocol through a pipe) and runs the event
// loop on the calling thread. Builder: builder.cpp; the Chromium backend: chromium/.
#pragma once

#include <any>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"

namespace tavlo::shell {

struct Manifest;

// Answers a request path ("/", "/app", "/_app/x.js") with the decompressed asset; `ipc_origin` holds the
// command channel's sources that the policy's connect-src must list (its http and ws origins, separated
// by a space).
using AssetServer = std::function<ServedAsset(std::string_view path, std::string_view ipc_origin)>;

// What start-up builds on its 8 MiB thread: the manifest and the embedded assets.
struct Context {
  const Manifest* manifest = nullptr;
  AssetServer assets;
};

enum class RunEvent { Ready, ExitRequested, Exit };

// Handed to the run-event handler with ExitRequested; `prevent()` keeps the process running.
struct ExitRequest {
  int code = 0;
  bool prevented = false;
  void prevent() { prevented = true; }
};

// Settings of the web view that tests and benchmarks change (from the environment in main).
struct HostSettings {
  std::string origin = "https://tavlo.localhost";
  std::filesystem::path browser;          // empty: look for one
  std::vector<std::string> extra_args;    // appended to the browser's command line
  std::optional<std::uint16_t> devtools_port;  // a DevTools port on 127.0.0.1, for end-to-end tests only
  bool headless = false;
  std::filesystem::path data_dir;         // empty: the application data directory of the manifest
};

// The user's languages as the browser's language tags, most preferred first ("it-IT", then "it"): from
// the first of LANGUAGE (a colon-separated list), LC_ALL, LC_MESSAGES and LANG that names a language
// ("C" and "POSIX" do not). Empty when none does.
std::vector<std::string> desktop_languages(const std::function<const char*(const char*)>& env = std::getenv);

using InvokeHandler = std::function<bool(App&, Request&, Responder&)>;  // false: no such command
using WindowEventHandler = std::function<void(App&, const std::string& label, WindowEvent)>;
using RunEventHandler = std::function<void(App&, RunEvent, ExitRequest*)>;
using SecondInstanceHandler = std::function<void(App&, std::vector<std::string> argv, std::string cwd)>;
using SetupStep = std::function<std::expected<void, std::string>(App&)>;
using CommandSetFactory = std::function<std::vector<std::unique_ptr<CommandSet>>(App&)>;

class Host;

// Collects, in order, what the application is made of; consumed by build().
class Builder {
 public:
  Builder& single_instance(SecondInstanceHandler on_second_instance);
  // Deep links: registers the program as the handler of the manifest's schemes (a .desktop file).
  Builder& deep_links();
  Builder& command_sets(CommandSetFactory factory);
  // Exactly one value per type; a second one of a type makes build() fail.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    managed_.push_back({std::type_index(typeid(T)), std::move(value)});
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& setup(SetupStep step);
  Builder& settings(HostSettings settings);
  // Called with the message of a fatal start-up failure after the event loop started ("Failed to setup
  // app: ..."); it must not return. The default prints the message and exits with code 101.
  Builder& on_fatal(std::function<void(const std::string&)> fatal);

  // Starts nothing yet; fails on a start-up error of the shell. When another instance runs, the command
  // line has been handed to it and the result's handed_over() is true.
  std::expected<std::unique_ptr<Host>, std::string> build(Context context, std::vector<std::string> argv);

 public:  // read by the backend when it builds
  SecondInstanceHandler on_second_instance_;
  bool single_instance_ = false;
  bool deep_links_ = false;
  std::vector<CommandSetFactory> command_sets_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed_;
  InvokeHandler invoke_;
  WindowEventHandler window_event_;
  SetupStep setup_;
  HostSettings settings_;
  std::function<void(const std::string&)> fatal_;
};

class Host {
 public:
  virtual ~Host() = default;
  // True when the command line went to the running instance: the process should end with code 0.
  virtual bool handed_over() const = 0;
  // Runs the event loop on this thread until the application ends; returns the exit code.
  virtual int run(RunEventHandler on_run_event) = 0;
  virtual App& app() = 0;
};

// ---- reaching the shell from handlers that only hold an App -----------------------------------------

// The managed value of type T (nullptr when there is none).
template <class T>
std::shared_ptr<T> managed(App& app);
std::shared_ptr<void> managed_erased(App& app, std::type_index type);
template <class T>
std::shared_ptr<T> managed(App& app) {
  return std::static_pointer_cast<T>(managed_erased(app, std::type_index(typeid(T))));
}

// The close request of `close_window`: a CloseRequested handler calls this (on the main thread, during
// the handler) to keep the window open. When the page listens for "window://close-requested" the
// request goes to the page instead, which destroys the window itself if it agrees.
void prevent_close(App& app, const std::string& label);

// Adds a command set to the running application (the setup step adds the self-updater's this way).
// Main thread only. Fails when a set of that name is already there.
std::expected<void, std::string> add_command_set(App& app, std::unique_ptr<CommandSet> set);

// The process id of the web view's browser (-1 when none runs): for resident-memory figures and tests.
int web_view_pid(App& app);

// The origin of the application's pages ("https://tavlo.localhost") and of the command channel.
std::string app_origin(App& app);
std::string ipc_origin(App& app);

}  // namespace tavlo::shell
