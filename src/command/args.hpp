// Typed reading of a command's arguments, for the application's commands and the shell's command sets.
//
// One reader per type decides whether a JSON value is acceptable; the two callers word its refusal
// differently, since the interface already shows both wordings:
//   application commands  "invalid args `on` for command `call_guard`: invalid type: string, expected a boolean"
//   shell command sets    "read_text_file: path must be a string"
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tavlo::cmd {

using shell::Bytes;
using shell::json;

// What the shell hands to every handler besides the arguments read from the body: the application
// handle (threads, windows, channels, the state it manages) and the raw request.
struct Call {
  shell::App& app;
  const shell::Request& request;
};

// ---- readers ----------------------------------------------------------------------------------

// Plain values: `read` takes a present, non-null value and returns it or the cause of its refusal;
// `expects` is how the shell's command sets name what they wanted.
template <class T>
struct ValueReader {
  static constexpr bool defined = false;
};

template <>
struct ValueReader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const json& v) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
        v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return std::unexpected("invalid value: " + v.dump() + ", expected u32");
  }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a non-negative whole number";
};

template <>
struct ValueReader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::unexpected("invalid value: " + v.dump() + ", expected u64");
  }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a non-negative whole number";
};

template <>
struct ValueReader<std::int64_t> {
  static std::expected<std::int64_t, std::string> read(const json& v) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected("invalid value: " + v.dump() + ", expected i64");
      return v.get<std::int64_t>();
    }
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected i64");
  }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a whole number";
};

template <>
struct ValueReader<double> {
  static std::expected<double, std::string> read(const json& v) {
    if (v.is_number()) return v.get<double>();
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected f64");
  }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a number";
};

template <>
struct ValueReader<std::string> {
  static std::expected<std::string, std::string> read(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected a string");
  }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a string";
};

template <>
struct ValueReader<bool> {
  static std::expected<bool, std::string> read(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected a boolean");
  }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a boolean";
};

template <>
struct ValueReader<json> {
  static std::expected<json, std::string> read(const json& v) { return v; }
  static constexpr bool defined = true;
  static constexpr std::string_view expects = "a value";
};

// Arguments of the application's commands: the plain values above, channels (which need the call),
// records a module reads itself (it specialises this), and anything else nlohmann can convert.
template <class T>
struct ArgReader {
  static std::expected<T, std::string> read(Call&, const json& v) {
    if constexpr (ValueReader<T>::defined) {
      return ValueReader<T>::read(v);
    } else {
      try {
        return v.get<T>();
      } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
      }
    }
  }
  static constexpr bool optional = false;
};

template <>
struct ArgReader<shell::Channel> {
  static std::expected<shell::Channel, std::string> read(Call& call, const json& v) {
    return call.app.channel(call.request, v);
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

// ---- lookup -----------------------------------------------------------------------------------

// Why an argument could not be read; each caller words it.
struct ArgError {
  enum Kind { Missing, Refused, BytesPayload } kind;
  std::string cause;  // the reader's own text, for `Refused`
};

// The value of `key` in `body` (null or missing: `Missing` unless T is optional, which gives empty).
template <class T>
std::expected<T, ArgError> lookup_arg(Call& call, const json* body, std::string_view key) {
  if (!body) return std::unexpected(ArgError{ArgError::BytesPayload, {}});
  const json* v = nullptr;
  if (body->is_object()) {
    auto it = body->find(key);
    if (it != body->end()) v = &*it;
  }
  // Only an optional key takes null for missing; a required one holding null is refused by its reader.
  if (!v || (v->is_null() && ArgReader<T>::optional)) {
    if constexpr (ArgReader<T>::optional) {
      return T{};
    } else {
      return std::unexpected(ArgError{ArgError::Missing, {}});
    }
  }
  auto r = ArgReader<T>::read(call, *v);
  if (!r) return std::unexpected(ArgError{ArgError::Refused, std::move(r.error())});
  return std::move(*r);
}

// ---- the application's commands ---------------------------------------------------------------

std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);

// Reads the argument `key` of the command `command`; the error is the whole argument-error text.
template <class T>
std::expected<T, std::string> read_arg(Call& call, std::string_view command, std::string_view key) {
  auto r = lookup_arg<T>(call, call.request.json_body(), key);
  if (r) return std::move(*r);
  switch (r.error().kind) {
    case ArgError::BytesPayload: return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
    case ArgError::Missing: return std::unexpected(invalid_args(key, command, missing_key(command, key)));
    case ArgError::Refused: break;
  }
  return std::unexpected(invalid_args(key, command, r.error().cause));
}

// ---- the shell's command sets -----------------------------------------------------------------

// The JSON arguments of a request (an empty object for a raw request).
const json& args_of(const shell::Request& request);

std::string set_missing_key(std::string_view command, std::string_view key);
std::string set_refused(std::string_view command, std::string_view key, std::string_view expects);

// A required argument of a set's command: "{command}: missing required key {key}" when it is missing
// or null, "{command}: {key} must be {what the reader expects}" when it has another type.
template <class T>
std::expected<T, std::string> set_arg(std::string_view command, const json& args, std::string_view key) {
  static_assert(ValueReader<T>::defined, "a set's arguments are plain values");
  const json* v = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && !it->is_null()) v = &*it;
  }
  if (!v) return std::unexpected(set_missing_key(command, key));
  auto r = ValueReader<T>::read(*v);
  if (!r) return std::unexpected(set_refused(command, key, ValueReader<T>::expects));
  return std::move(*r);
}

// An optional argument of a set's command: empty when it is missing or of another type.
template <class T>
std::optional<T> set_opt(const json& args, std::string_view key) {
  static_assert(ValueReader<T>::defined, "a set's arguments are plain values");
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  auto r = ValueReader<T>::read(*it);
  if (!r) return std::nullopt;
  return std::move(*r);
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

}  // namespace tavlo::cmd
