/*
 * Builds the table of commands that drive the app from outside: they echo values and raw bytes,
 * fail on request, stream messages, emit events, and open, measure and close windows. The names
 * listed beside a handler line up with its parameters after the call, so the two must change
 * together. Handlers keep no state between calls; window work goes through call.app, and failures
 * travel back as the error string.
 */
#include "main/test_commands.hpp"

#include "command/async_command.hpp"

#include <fmt/format.h>

namespace tavlo::core {
namespace {

std::expected<cmd::json, std::string> test_echo(cmd::Call&, cmd::json value) { return value; }

std::expected<cmd::Bytes, std::string> test_echo_raw(cmd::Call& call) {
  auto body = cmd::raw_body(call.request);
  if (!body) return std::unexpected(body.error());
  return **body;
}

std::expected<void, std::string> test_fail(cmd::Call&, std::string message) { return std::unexpected(message); }

// `count` messages of about `size` bytes, in order, then the count as the reply.
std::expected<std::uint32_t, std::string> test_stream(cmd::Call&, std::uint32_t count, std::uint32_t size,
                                                      shell::Channel channel) {
  // The rest of the message is taken as 40 bytes, so a size of 100 gives a pad of 60. At 40 or
  // less the pad is empty; without the test the unsigned subtraction would wrap to a huge length.
  std::string pad(size > 40 ? size - 40 : 0, 'x');
  for (std::uint32_t i = 0; i < count; ++i) channel.send(cmd::json{{"i", i}, {"pad", pad}});
  return count;
}

std::expected<void, std::string> test_emit(cmd::Call& call, std::string event, cmd::json payload) {
  call.app.emit(event, payload);
  return {};
}

// A window with a navigation filter that reports every address it is asked about and refuses the
// addresses whose scheme is `refuse`.
boost::asio::awaitable<std::expected<void, std::string>> test_open_window(cmd::Call& call, std::string label,
                                                                          std::string url, bool remote,
                                                                          std::optional<std::string> refuse) {
  shell::WindowOptions o;
  o.label = label;
  o.url = url;
  o.remote = remote;
  o.title = label;
  o.width = 500;
  o.height = 400;
  if (refuse) {
    // The filter moves away with the options and can be asked after this coroutine has ended, so
    // it holds the app's address and its own copies of the strings, not a reference to the call.
    auto* app = &call.app;
    o.navigation_filter = [app, refuse = *refuse, label](const std::string& address) {
      bool refused = address.rfind(refuse + ":", 0) == 0;
      app->emit("test-navigation", {{"window", label}, {"url", address}, {"allowed", !refused}});
      return !refused;
    };
  }
  auto r = co_await call.app.async_create_window(std::move(o));
  co_return r;
}

boost::asio::awaitable<std::expected<cmd::json, std::string>> test_windows(cmd::Call& call) {
  cmd::json out = cmd::json::object();
  for (auto& label : call.app.window_labels()) {
    auto inner = co_await call.app.async_inner_rect(label);
    // A window that can't be measured gets its error text in place of the size object, so one
    // failure doesn't end the listing.
    out[label] = inner ? cmd::json{{"width", inner->width}, {"height", inner->height}} : cmd::json(inner.error());
  }
  co_return out;
}

boost::asio::awaitable<std::expected<void, std::string>> test_close_window(cmd::Call& call, std::string label) {
  auto r = co_await call.app.async_close_window(std::move(label));
  co_return r;
}

}  // namespace

std::vector<cmd::CommandEntry> test_commands() {
  using cmd::Runs;
  return {
      cmd::command("test_echo", Runs::Main, {"value"}, &test_echo),
      cmd::command("test_echo_raw", Runs::Task, {}, &test_echo_raw),
      cmd::command("test_fail", Runs::Main, {"message"}, &test_fail),
      cmd::command("test_stream", Runs::Task, {"count", "size", "onEvent"}, &test_stream),
      cmd::command("test_emit", Runs::Main, {"event", "payload"}, &test_emit),
      cmd::async_command("test_open_window", Runs::Task, {"label", "url", "remote", "refuse"}, &test_open_window),
      cmd::async_command("test_windows", Runs::Task, {}, &test_windows),
      cmd::async_command("test_close_window", Runs::Main, {"label"}, &test_close_window),
  };
}

}  // namespace tavlo::core
