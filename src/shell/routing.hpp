// Command routing: a request from a page goes to a shell command set ("plugin:<set>|<command>", after
// its capability grant) or to the application's own invoke handler. Only the application's own pages
// of the windows "main" and "call" reach any command.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/host.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"

namespace tavlo::shell {

class CommandRouter {
 public:
  // Runs a job away from the main thread (the commands that wait on the browser go there).
  using Defer = std::function<void(std::function<void()> job)>;

  CommandRouter(InvokeHandler invoke, Defer waits_on_browser);

  // Fails when a set of that name is already there. Main thread only.
  std::expected<void, std::string> add(std::unique_ptr<CommandSet> set);

  // Routes one request on the main thread; `from_app_page` is false for an unknown window or a remote
  // page. Replies through `respond` exactly once.
  void route(App& app, Request request, Responder respond, bool from_app_page);

 private:
  std::vector<std::unique_ptr<CommandSet>> sets_;
  InvokeHandler invoke_;
  Defer waits_on_browser_;
};

}  // namespace tavlo::shell
