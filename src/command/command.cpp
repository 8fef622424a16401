#include "command/command.hpp"

#include <fmt/format.h>

namespace tavlo::cmd {

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                     key);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

const json& args_of(const shell::Request& request) {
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
    if (m.shutdown) shutdowns_.push_back(std::move(m.shutdown));
  }
  // The first entry of a name wins, as a lookup in the list would find it.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
}

const CommandEntry* Table::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void Table::shut_down() const {
  for (const auto& step : shutdowns_) step();
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Appends the UTF-8 form of U+FFFD for every invalid sequence of `in`.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto n = in.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Maximal subpart rule: consume the valid prefix of the sequence as one replacement.
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
      auto cc = static_cast<unsigned char>(in[i + j]);
      unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (cc < l || cc > h) break;
    }
    if (j == len) {
      out.append(in.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += j;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      int h = hex_value(value[i + 1]), l = hex_value(value[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  return utf8_lossy(bytes);
}

std::string header_text(const shell::Request& request, std::string_view name) {
  const std::string* v = request.header(name);
  if (!v) return {};
  for (unsigned char c : *v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  return *v;
}

std::expected<const Bytes*, std::string> raw_body(const shell::Request& request, std::string_view refusal) {
  if (const Bytes* b = request.raw_body()) return b;
  return std::unexpected(std::string(refusal));
}

}  // namespace tavlo::cmd
