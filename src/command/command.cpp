/*
 * Supplies the wordings of argument errors, the table of commands and the readers of raw requests.
 * The templates in args.hpp find out why an argument was refused, then call here for the text. A
 * Table gathers the modules' entries in its constructor, and its methods then read that list
 * without changing it.
 */
#include "command/command.hpp"

#include <fmt/format.h>

#include "base/percent.hpp"
#include "base/utf8.hpp"

namespace tavlo::cmd {

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                     key);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  // The key comes before the command here, unlike in the functions above; all are string views, so
  // swapped arguments would still compile.
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

const json& args_of(const shell::Request& request) {
  // Static, because the returned reference must outlive this call when the body is raw or not an
  // object.
  static const json empty = json::object();
  const json* j = request.json_body();
  return j && j->is_object() ? *j : empty;
}

std::string set_missing_key(std::string_view command, std::string_view key) {
  return fmt::format("{}: missing required key {}", command, key);
}

std::string set_refused(std::string_view command, std::string_view key, std::string_view expects) {
  return fmt::format("{}: {} must be {}", command, key, expects);
}

Table::Table(std::vector<Module> modules) {
  for (auto& m : modules) {
    for (auto& e : m.commands) {
      if (e.module.empty()) e.module = m.name;
      entries_.push_back(std::move(e));
    }
    // A module without a step is skipped, since calling an empty std::function throws.
    if (m.shutdown) shutdowns_.push_back(std::move(m.shutdown));
  }
  // The first entry of a name wins, as a lookup in the list would find it.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
}

// The pointer refers into `entries_`, so it must not be used after the table is gone.
const CommandEntry* Table::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void Table::shut_down() const {
  for (const auto& step : shutdowns_) step();
}

// The lossy readings are base's; the command layer names them for its callers.
std::string utf8_lossy(std::string_view in) { return base::utf8_lossy(in); }
std::string percent_decode_lossy(std::string_view value) { return base::percent_decode_lossy(value); }

std::string header_text(const shell::Request& request, std::string_view name) {
  const std::string* v = request.header(name);
  if (!v) return {};
  // One refused byte empties the whole value: "é" is 0xC3 0xA9 in UTF-8, and 0xC3 exceeds 0x7E.
  for (unsigned char c : *v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  return *v;
}

std::expected<const Bytes*, std::string> raw_body(const shell::Request& request, std::string_view refusal) {
  // The bytes still belong to the request; the test is on the pointer, not on their length.
  if (const Bytes* b = request.raw_body()) return b;
  return std::unexpected(std::string(refusal));
}

}  // namespace tavlo::cmd
