#include "shell/routing.hpp"

#include <string_view>

#include <fmt/format.h>

#include "shell/capabilities.hpp"

namespace tavlo::shell {

CommandRouter::CommandRouter(InvokeHandler invoke, Defer waits_on_browser)
    : invoke_(std::move(invoke)), waits_on_browser_(std::move(waits_on_browser)) {}

std::expected<void, std::string> CommandRouter::add(std::unique_ptr<CommandSet> set) {
  if (!set) return std::unexpected(std::string("no command set"));
  for (auto& s : sets_)
    if (s->name() == set->name()) return std::unexpected(fmt::format("the command set {} is already registered", set->name()));
  sets_.push_back(std::move(set));
  return {};
}

void CommandRouter::route(App& app, Request request, Responder respond, bool from_app_page) {
  // Only the application's own pages of "main" and "call" hold a token; checked again here.
  if (!from_app_page || (request.window != "main" && request.window != "call"))
    return respond(Reply::fail(fmt::format("Command {} not allowed from this window", request.command)));
  if (request.command.rfind("plugin:", 0) == 0) {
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
    if (auto g = check_grant(set_name, command, request.window, true); !g) return respond(Reply::fail(g.error()));
    // Window commands wait for the browser's answers (each within its deadline): a browser that does
    // not answer must not hold up the main thread and with it every other command.
    const bool waits_on_browser = set_name == "window" || set_name == "webview";
    auto run = [&app, set, command = std::string(command), request = std::move(request), respond]() {
      try {
        set->handle(app, request, command, respond);
      } catch (const std::exception& e) {
        respond(Reply::fail(fmt::format("command {} panicked: {}", request.command, e.what())));
      }
    };
    if (waits_on_browser) return waits_on_browser_(std::move(run));
    run();
    return;
  }
  if (!invoke_ || !invoke_(app, request, respond))
    respond(Reply::fail(fmt::format("Command {} not found", request.command)));
}

}  // namespace tavlo::shell
