// The shell's ready-made command sets ("plugin:<set>|<command>" on the command channel).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tavlo::shell {

// One command set. The host has already checked that the caller is an application page of a granted
// window and that the command is granted at all; the set checks its scopes (paths, URLs) itself with
// the helpers of capabilities.hpp, and answers a refusal as an error text naming the command.
class CommandSet {
 public:
  virtual ~CommandSet() = default;
  virtual std::string_view name() const = 0;  // "fs", "http", "dialog", ...
  // `command` is the part after "|". Reply exactly once, from any thread.
  virtual void handle(App& app, const Request& request, std::string_view command, Responder respond) = 0;
};

}  // namespace tavlo::shell
