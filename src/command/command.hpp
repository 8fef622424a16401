// One entry of the command table, and how a module describes itself to the application.
//
// A module exposes plain functions such as
//   std::expected<std::uint32_t, std::string> claude_run(Call&, RunRequest, shell::Channel);
// and lists them with `command("claude_run", Runs::Main, {"request", "onEvent"}, &claude_run)`.
// The keys name the arguments read from the JSON body, in reading order; `Call` carries what the
// shell supplies (the application handle and the raw request). State a module keeps for the whole
// run is managed by the application (`managed<T>(call.app)`), or owned by the module itself.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "command/args.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tavlo::cmd {

// Where a handler runs: inline on the main loop, as a task on the runtime, or as a task whose work
// runs in the blocking pool. A new kind adds its case to `run_entry` (dispatch.cpp) and nothing else.
enum class Runs { Main, Task, TaskPool };

using Result = std::expected<shell::Reply, std::string>;

struct CommandEntry {
  std::string_view name;
  Runs runs = Runs::Main;
  std::vector<std::string_view> keys;  // argument keys in reading order (for the record)
  std::string_view module;
  std::vector<std::string> types;        // the argument types, as `arg_type_name` spells them
  std::string reply;                     // the success reply's type, as `reply_type_name` spells it
  std::vector<std::string_view> headers; // raw-body commands: the x- headers they read
  // Reads the arguments and runs the handler; returns the reply (errors included).
  std::function<shell::Reply(Call&)> invoke;
  // A handler that waits on a peer: a coroutine that gives up its thread at every wait. Set instead of
  // `invoke` (see command/async_command.hpp).
  std::function<boost::asio::awaitable<shell::Reply>(Call)> invoke_async;
};

// The shell's answer for a name that no entry has.
std::string not_found_text(std::string_view name);

// ---- type names (for the record of the table) --------------------------------------------------

// "text", "bool", "uint32", "int64", "JSON", "list", "Channel", "optional X"; any other type is a
// record handed over whole ("record").
template <class T>
struct ArgTypeName {
  static std::string get() { return "record"; }
};
template <> struct ArgTypeName<std::string> { static std::string get() { return "text"; } };
template <> struct ArgTypeName<bool> { static std::string get() { return "bool"; } };
template <> struct ArgTypeName<std::uint32_t> { static std::string get() { return "uint32"; } };
template <> struct ArgTypeName<std::int64_t> { static std::string get() { return "int64"; } };
template <> struct ArgTypeName<json> { static std::string get() { return "JSON"; } };
template <> struct ArgTypeName<nlohmann::ordered_json> { static std::string get() { return "JSON"; } };
template <> struct ArgTypeName<std::vector<std::string>> { static std::string get() { return "list"; } };
template <> struct ArgTypeName<shell::Channel> { static std::string get() { return "Channel"; } };
template <> struct ArgTypeName<Bytes> { static std::string get() { return "raw"; } };
template <> struct ArgTypeName<shell::Reply> { static std::string get() { return "reply"; } };
template <> struct ArgTypeName<void> { static std::string get() { return "null"; } };
template <class T>
struct ArgTypeName<std::optional<T>> {
  static std::string get() { return "optional " + ArgTypeName<T>::get(); }
};
template <class T>
struct ArgTypeName<std::vector<T>> {
  static std::string get() { return "list"; }
};

// ---- replies ----------------------------------------------------------------------------------

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
shell::Reply to_reply(std::expected<T, std::string>&& r) {
  if (!r) return shell::Reply::fail(std::move(r.error()));
  if constexpr (std::is_void_v<T>) {
    return shell::Reply::ok(nullptr);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return shell::Reply::raw(std::move(*r));
  } else if constexpr (std::is_same_v<T, shell::Reply>) {
    return std::move(*r);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return shell::Reply::ok_ordered(*r);
  } else if constexpr (IsOptional<T>::value) {
    // An empty optional value is `null`.
    if (!*r) return shell::Reply::ok(nullptr);
    return shell::Reply::ok(json(std::move(**r)));
  } else {
    return shell::Reply::ok(json(std::move(*r)));
  }
}

// ---- entries ----------------------------------------------------------------------------------

// Reads the arguments of `name` in key order; the first failure is the whole argument-error text. Each
// slot is filled when the reading succeeds (the types need not be default-constructible).
template <class... A>
std::expected<std::tuple<std::optional<std::decay_t<A>>...>, std::string> read_args(
    Call& call, std::string_view name, const std::array<std::string_view, sizeof...(A)>& keys) {
  std::tuple<std::optional<std::decay_t<A>>...> args;
  std::string error;
  bool ok = true;
  std::size_t i = 0;
  auto read_one = [&](auto& slot) {
    if (!ok) return;
    using T = typename std::decay_t<decltype(slot)>::value_type;
    auto r = read_arg<T>(call, name, keys[i++]);
    if (!r) {
      ok = false;
      error = std::move(r.error());
      return;
    }
    slot.emplace(std::move(*r));
  };
  std::apply([&](auto&... slot) { (read_one(slot), ...); }, args);
  if (!ok) return std::unexpected(std::move(error));
  return args;
}

template <class R, class... A>
CommandEntry command(std::string_view name, Runs runs, std::array<std::string_view, sizeof...(A)> keys,
                     std::expected<R, std::string> (*fn)(Call&, A...), std::string_view module = {}) {
  CommandEntry e;
  e.name = name;
  e.runs = runs;
  e.keys.assign(keys.begin(), keys.end());
  e.module = module;
  (e.types.push_back(ArgTypeName<std::decay_t<A>>::get()), ...);
  e.reply = ArgTypeName<R>::get();
  e.invoke = [name, keys, fn](Call& call) -> shell::Reply {
    auto args = read_args<A...>(call, name, keys);
    if (!args) return shell::Reply::fail(std::move(args.error()));
    return std::apply(
        [&](auto&... slot) { return to_reply(fn(call, std::move(*slot)...)); }, *args);
  };
  return e;
}

// A raw-body entry, with the x- headers it reads (for the record of the table).
inline CommandEntry reads_headers(CommandEntry entry, std::vector<std::string_view> headers) {
  entry.headers = std::move(headers);
  return entry;
}

// ---- modules ----------------------------------------------------------------------------------

// What a module tells the application about itself: its commands, and the step that stops what it
// started (child programs, browsers) when the application ends; the step must take only its own locks
// and do nothing when nothing runs.
struct Module {
  std::string_view name;
  std::vector<CommandEntry> commands;
  std::function<void()> shutdown;
};

// The commands of several modules, found by exact name (byte for byte, any length).
class Table {
 public:
  Table() = default;
  explicit Table(std::vector<Module> modules);
  const std::vector<CommandEntry>& entries() const { return entries_; }
  const CommandEntry* find(std::string_view name) const;
  // Each module's shutdown step, in the order the modules were given.
  void shut_down() const;

 private:
  std::vector<CommandEntry> entries_;
  std::vector<std::function<void()>> shutdowns_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace tavlo::cmd
