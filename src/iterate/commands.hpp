// The review browser's commands: browser_status and the iterate_ commands.
#pragma once

#include <optional>
#include <vector>

#include "command/async_command.hpp"
#include "command/command.hpp"

namespace tavlo::iterate {

using json = nlohmann::json;

// The area of a screenshot, in page coordinates.
struct Clip {
  double x = 0, y = 0, width = 0, height = 0;
};

std::vector<cmd::CommandEntry> iterate_commands();
// This module as the application assembles it: its commands, and the close of the review browser at the end.
cmd::Module iterate_module();

// The exit clean-up: ends the review browser at once.
void close_review_session();

// Handlers (exposed for tests and the command table).
std::expected<json, std::string> browser_status(cmd::Call&);
// The page commands wait on the review browser: each is a coroutine on the runtime that suspends at every
// wait, so that any number of them can be outstanding without holding the runtime's threads.
template <class T>
using Task = boost::asio::awaitable<std::expected<T, std::string>>;
Task<void> iterate_start(cmd::Call&, std::string site, std::string url, std::string overlay, shell::Channel events);
Task<void> iterate_stop(cmd::Call&, std::optional<shell::Channel> events);
Task<void> iterate_front(cmd::Call&);
Task<void> iterate_navigate(cmd::Call&, std::string url);
Task<json> iterate_eval(cmd::Call&, std::string expression, std::optional<std::int64_t> context);
Task<std::string> iterate_screenshot(cmd::Call&, std::optional<Clip> clip);
Task<void> iterate_viewport(cmd::Call&, std::uint32_t width, bool mobile);

// The parameters of "Emulation.setDeviceMetricsOverride" for a page that should be `width` wide and
// is `inner_width` wide now; none when no override is needed.
std::optional<json> device_metrics_override(std::uint32_t width, bool mobile, double inner_width);

}  // namespace tavlo::iterate

namespace tavlo::cmd {
// `clip`: an object with the numbers x, y, width and height, or an array of four numbers.
template <>
struct ArgReader<iterate::Clip> {
  static std::expected<iterate::Clip, std::string> read(Call&, const json& v) {
    constexpr const char* expected = "expected an object with x, y, width and height, or an array of four numbers";
    iterate::Clip c;
    double* fields[] = {&c.x, &c.y, &c.width, &c.height};
    if (v.is_array()) {
      if (v.size() != 4) return std::unexpected(std::string("invalid length ") + std::to_string(v.size()) + ", " + expected);
      for (std::size_t i = 0; i < 4; ++i) {
        if (!v[i].is_number()) return std::unexpected(std::string("invalid type: ") + v[i].type_name() + ", " + expected);
        *fields[i] = v[i].get<double>();
      }
      return c;
    }
    if (!v.is_object()) return std::unexpected(std::string("invalid type: ") + v.type_name() + ", " + expected);
    const char* keys[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = v.find(keys[i]);
      if (it == v.end()) return std::unexpected(std::string("missing field `") + keys[i] + "`");
      if (!it->is_number()) return std::unexpected(std::string("invalid type: ") + it->type_name() + ", " + expected);
      *fields[i] = it->get<double>();
    }
    return c;
  }
  static constexpr bool optional = false;
};
}  // namespace tavlo::cmd
