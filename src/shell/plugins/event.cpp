// Events between windows. Pushes reach every page through the host's delivery queue; the page keeps
// its own listeners, so listen and unlisten here only note which windows wait for which event (the
// close request of a window is left to its page when the page listens for it).
#include <fmt/format.h>

#include <mutex>
#include <set>

#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// One mutex guards both tables and the id counter, because listen, unlisten and
// forget_window_listeners change the two tables together. Each id in by_id stands for one count in
// listeners under the same (window, event) pair. The tables deliver nothing: emit and emit_to hand
// events to the App directly, and page_handles_close is what reads the counts.
std::mutex listen_mu;
// (window, event) -> number of listeners.
std::map<std::pair<std::string, std::string>, int> listeners;
std::map<std::uint64_t, std::pair<std::string, std::string>> by_id;
std::uint64_t next_id = 1;

constexpr std::string_view kCloseRequested = "window://close-requested";

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

class EventSet : public TableSet {
 public:
  EventSet() : TableSet("event") {
    on("emit", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto event = arg_string("emit", a, "event");
      if (!event) return std::unexpected(event.error());
      if (!valid_event_name(*event)) return std::unexpected(fmt::format("emit: invalid event name {}", *event));
      app.emit(*event, a.value("payload", json(nullptr)));
      return ok();
    });
    on("emit_to", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto event = arg_string("emit_to", a, "event");
      if (!event) return std::unexpected(event.error());
      if (!valid_event_name(*event)) return std::unexpected(fmt::format("emit_to: invalid event name {}", *event));
      std::string target;
      // The target is either a plain string or an object with a label. Any other form leaves it
      // empty and is answered as missing.
      if (auto t = a.find("target"); t != a.end()) {
        if (t->is_string()) target = t->get<std::string>();
        else if (t->is_object()) target = t->value("label", "");
      }
      if (target.empty()) return std::unexpected(std::string("emit_to: missing required key target"));
      app.emit_to(target, *event, a.value("payload", json(nullptr)));
      return ok();
    });
    on("listen", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto event = arg_string("listen", args_of(req), "event");
      if (!event) return std::unexpected(event.error());
      std::lock_guard lock(listen_mu);
      std::uint64_t id = next_id++;
      by_id[id] = {req.window, *event};
      ++listeners[{req.window, *event}];
      return ok(id);
    });
    on("unlisten", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto id = arg_u64("unlisten", args_of(req), "eventId");
      if (!id) return std::unexpected(id.error());
      std::lock_guard lock(listen_mu);
      auto it = by_id.find(*id);
      // An unknown id, or one that belongs to another window, is answered as success and changes
      // nothing, so unlistening twice does no harm.
      if (it == by_id.end() || it->second.first != req.window) return ok();
      // The count goes first because it->second is its key and would be gone after by_id.erase.
      if (--listeners[it->second] <= 0) listeners.erase(it->second);
      by_id.erase(it);
      return ok();
    });
  }
};

}  // namespace

bool page_handles_close(const std::string& label) {
  std::lock_guard lock(listen_mu);
  auto it = listeners.find({label, std::string(kCloseRequested)});
  return it != listeners.end() && it->second > 0;
}

void forget_window_listeners(const std::string& label) {
  std::lock_guard lock(listen_mu);
  for (auto it = by_id.begin(); it != by_id.end();) {
    if (it->second.first == label) {
      // This drops the whole count at the window's first id for the event. That is right because
      // the loop removes all other ids of the window too, and erasing an absent key does nothing.
      listeners.erase(it->second);
      it = by_id.erase(it);
    } else {
      ++it;
    }
  }
}

std::unique_ptr<CommandSet> make_event_set() { return std::make_unique<EventSet>(); }

}  // namespace tavlo::shell::plugins
