// One entry of the command table, and the typed reading of a command's arguments.
//
// A module exposes plain functions such as
//   std::expected<std::uint32_t, std::string> claude_run(Call&, RunRequest, shell::Channel);
// and lists them with `command("claude_run", Runs::Main, {"request", "onEvent"}, &claude_run)`.
// The keys name the arguments read from the JSON body, in reading order; `Call` carries what the
// shell supplies (the application handle, the managed state and the raw request).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tavlo {
namespace archivio {
struct Archivio;
}

namespace cmd {

using shell::Bytes;
using shell::json;

enum class Runs { Main, Task, TaskPool };

// What the shell hands to every handler besides the arguments read from the body.
struct Call {
  shell::App& app;
  archivio::Archivio& state;
  const shell::Request& request;
};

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
  // `invoke` (see main/async_command.hpp).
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

// ---- argument reading -------------------------------------------------------------------------

std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);

template <class T>
struct ArgReader {
  // Reads a present, non-null value; the cause of a failure is returned as the error.
  static std::expected<T, std::string> read(Call&, const json& v) {
    try {
      return v.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(Call&, const json& v) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
        v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return std::unexpected("invalid value: " + v.dump() + ", expected u32");
  }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<std::int64_t> {
  static std::expected<std::int64_t, std::string> read(Call&, const json& v) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected("invalid value: " + v.dump() + ", expected i64");
      return v.get<std::int64_t>();
    }
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected i64");
  }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(Call&, const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected a string");
  }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(Call&, const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected a boolean");
  }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<json> {
  static std::expected<json, std::string> read(Call&, const json& v) { return v; }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<shell::Channel> {
  static std::expected<shell::Channel, std::string> read(Call& call, const json& v) {
    return call.app.channel(call.request.window, v);
  }
  static constexpr bool optional = false;
};

template <class T>
struct ArgReader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(Call& call, const json& v) {
    auto r = ArgReader<T>::read(call, v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }
  static constexpr bool optional = true;
};

// Reads the argument `key` of `command`; the error is the whole argument-error text.
template <class T>
std::expected<T, std::string> read_arg(Call& call, std::string_view command, std::string_view key) {
  const json* body = call.request.json_body();
  if (!body) return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
  const json* v = nullptr;
  if (body->is_object()) {
    auto it = body->find(key);
    if (it != body->end()) v = &*it;
  }
  // Only an optional key takes null for missing; a required one holding null gets the reader's type error.
  if (!v || (v->is_null() && ArgReader<T>::optional)) {
    if constexpr (ArgReader<T>::optional) {
      return T{};
    } else {
      return std::unexpected(invalid_args(key, command, missing_key(command, key)));
    }
  }
  auto r = ArgReader<T>::read(call, *v);
  if (!r) return std::unexpected(invalid_args(key, command, r.error()));
  return r;
}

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
    if (!ok) return shell::Reply::fail(std::move(error));
    return std::apply(
        [&](auto&... slot) { return to_reply(fn(call, std::move(*slot)...)); }, args);
  };
  return e;
}

// ---- raw-body requests ------------------------------------------------------------------------

// "%" with two hexadecimal digits becomes that byte; everything else stays; invalid UTF-8 becomes U+FFFD.
std::string percent_decode_lossy(std::string_view value);

// `bytes` read as UTF-8, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A header's value, or "" when it is missing or holds a byte other than a tab or 0x20..0x7E.
std::string header_text(const shell::Request& request, std::string_view name);

// The raw body, or the handler's own refusal text when the body is JSON.
std::expected<const Bytes*, std::string> raw_body(const shell::Request& request,
                                                  std::string_view refusal = "expected the file's bytes");

}  // namespace cmd
}  // namespace tavlo
