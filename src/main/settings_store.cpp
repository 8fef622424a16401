/*
 * Reads and rewrites settings files by finding the top-level members and handling each value as a
 * stretch of text. Checker walks the bytes with one cursor, scan_store uses it to check the file
 * and cut out keys and values, and compose_store joins such stretches into a new file. Scanned
 * values are views into the bytes that were read, so those bytes must outlive the scan. The read
 * commands scan the file afresh on each call; settings_write reads the old file only when a member
 * is to be kept.
 */
#include "main/settings_store.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <system_error>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"

namespace tavlo::core {
namespace {

using shell::json;

// A JSON checker over the bytes, without recursion (a file nested a million deep is still only read) and
// without building anything: the grammar JSON.parse accepts, whitespace being space, tab, LF and CR.
class Checker {
 public:
  explicit Checker(std::string_view s) : s_(s) {}

  std::size_t at() const { return i_; }
  bool done() const { return i_ == s_.size(); }

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool next_is(char c) const { return i_ < s_.size() && s_[i_] == c; }
  // On false the cursor has not moved, so callers can try one character after another.
  bool take(char c) {
    if (!next_is(c)) return false;
    ++i_;
    return true;
  }

  bool string() {
    if (!take('"')) return false;
    while (i_ < s_.size()) {
      // Unsigned, because bytes from 0x80 up (parts of UTF-8 sequences) could otherwise count as
      // negative and be refused as control characters.
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++i_;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++i_)
          if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return false;
      }
    }
    return false;
  }

  // A whole value, whatever it holds.
  bool value() {
    std::vector<char> open;  // the closing bracket of each container entered
    // Each turn reads one plain value or enters one container. In {"a":[1,2]} the stack grows to
    // "}" and "]"; after 2 the inner loop takes "]" and then "}", finds the stack empty and
    // returns.
    for (;;) {
      space();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        space();
        // An empty container is recognised only right after its opening bracket. Past a comma a
        // value must follow, so [] passes while [1,] fails when number() meets the bracket.
        if (take(c == '{' ? '}' : ']')) {
          // an empty container is a value like any other
        } else {
          open.push_back(c == '{' ? '}' : ']');
          if (c == '{' && !key()) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string()) return false;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!literal(c == 't' ? "true" : c == 'f' ? "false" : "null")) return false;
      } else if (!number()) {
        return false;
      }
      // After a value: close what ends here, or go on to the next element.
      for (;;) {
        // Tested before space(), so the cursor stops right behind the outermost value and the text
        // cut out by scan_store carries no trailing blanks.
        if (open.empty()) return true;
        space();
        if (take(',')) {
          if (open.back() == '}' && !key()) return false;
          break;
        }
        if (!take(open.back())) return false;
        open.pop_back();
      }
    }
  }

  // A member's key and its colon.
  bool key() {
    space();
    if (!string()) return false;
    space();
    return take(':');
  }

 private:
  bool digits() {
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }
  // Reads the longest number at the cursor and leaves the rest to the caller: of "01" it takes the
  // 0, and the 1 is then refused because a comma, a bracket or the end was due.
  bool number() {
    take('-');
    if (take('0')) {
      // no digits after a leading zero
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (next_is('e') || next_is('E')) {
      ++i_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool literal(std::string_view word) {
    // substr() stops at the end of the text, so a cut-off "tru" compares unequal and nothing is
    // read past the end.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// A key's text as the page reads it (invalid UTF-8 as U+FFFD, as its decoding gives). A key with an
// escape the JSON library refuses (a lone surrogate) keeps its raw text.
std::string key_of(std::string_view quoted) {
  auto text = base::utf8_lossy(quoted);
  // With false as third argument a failed parse throws nothing and gives a discarded value, for
  // which is_string() is false.
  auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  return text.substr(1, text.size() - 2);
}

std::expected<std::filesystem::path, std::string> store_file(cmd::Call& call, const std::string& path) {
  constexpr std::string_view prefix = "stores/";
  // The prefix test has to come first: substr(7) throws on a path shorter than seven characters,
  // and || skips it in that case.
  if (path.rfind(prefix, 0) != 0 || !platform::plain_name(std::string_view(path).substr(prefix.size())))
    return std::unexpected("not a settings file: " + path);
  auto dir = call.app.app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "stores" / path.substr(prefix.size());
}

// The file's bytes, none when there is no file; any other failure to read is the error.
std::expected<std::optional<std::string>, std::string> read_store(const std::filesystem::path& file) {
  auto bytes = base::read_regular_file(file);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // A missing file is kept apart from an unreadable one, so that settings_write does not take a
  // failed read for an empty store and drop the values it should keep.
  if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  return std::unexpected(file.string() + ": " + bytes.error().message());
}

}  // namespace

std::optional<StoreScan> scan_store(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Checker c(text);
  StoreScan scan;
  c.space();
  if (!c.take('{')) {
    if (!c.value()) return std::nullopt;
    c.space();
    if (!c.done()) return std::nullopt;
    return scan;
  }
  scan.object = true;
  std::map<std::string, std::size_t, std::less<>> place;
  c.space();
  if (!c.take('}')) {
    for (;;) {
      c.space();
      const std::size_t key_from = c.at();
      if (!c.string()) return std::nullopt;
      std::string key = key_of(text.substr(key_from, c.at() - key_from));
      c.space();
      if (!c.take(':')) return std::nullopt;
      c.space();
      const std::size_t from = c.at();
      if (!c.value()) return std::nullopt;
      const auto value = text.substr(from, c.at() - from);
      // `place` maps a key to its index in `members`, which stays right as the vector grows. In
      // {"a":1,"b":2,"a":3} the second "a" finds index 0, which gives a = 3, then b = 2.
      if (auto seen = place.find(key); seen != place.end()) {
        scan.members[seen->second].value = value;
      } else {
        place.emplace(key, scan.members.size());
        scan.members.push_back({std::move(key), value});
      }
      c.space();
      if (c.take(',')) continue;
      if (c.take('}')) break;
      return std::nullopt;
    }
  }
  c.space();
  if (!c.done()) return std::nullopt;
  return scan;
}

std::string compose_store(const std::vector<StoreWrite>& members, const StoreScan* current) {
  std::string out;
  // The list alone decides which keys the new text has and in what order; a key of `current` that
  // it does not name is dropped.
  for (const auto& m : members) {
    std::string_view value;
    if (m.value) {
      value = *m.value;
    } else {
      if (!current) continue;
      auto it = std::find_if(current->members.begin(), current->members.end(),
                             [&](const StoreMember& c) { return c.key == m.key; });
      if (it == current->members.end()) continue;
      value = it->value;
    }
    // `out` is empty only until the first member is written, so skipped members leave no stray
    // comma.
    out += out.empty() ? "{\n  " : ",\n  ";
    out += json(m.key).dump(-1, ' ', false, json::error_handler_t::replace);
    out += ": ";
    out += value;
  }
  return out.empty() ? "{}" : out + "\n}";
}

std::expected<json, std::string> settings_read(cmd::Call& call, std::string path) {
  auto file = store_file(call, path);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_store(*file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return json{{"missing", true}};
  auto scan = scan_store(**bytes);
  if (!scan) return json{{"invalid", true}};
  json members = json::array();
  for (const auto& m : scan->members) {
    // The size is in bytes as the file holds them: 65536 still goes inline, 65537 gives null and
    // the length.
    if (m.value.size() > kStoreInlineLimit)
      members.push_back(json::array({m.key, nullptr, m.value.size()}));
    else
      members.push_back(json::array({m.key, base::utf8_lossy(m.value)}));
  }
  return json{{"members", std::move(members)}};
}

std::expected<json, std::string> settings_value(cmd::Call& call, std::string path, std::string key) {
  auto file = store_file(call, path);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_store(*file);
  if (!bytes) return std::unexpected(bytes.error());
  // No file, text that is not JSON and an absent key all answer null; a stored null comes back as
  // the text "null".
  if (!*bytes) return json(nullptr);
  auto scan = scan_store(**bytes);
  if (!scan) return json(nullptr);
  for (const auto& m : scan->members)
    if (m.key == key) return json(base::utf8_lossy(m.value));
  return json(nullptr);
}

std::expected<void, std::string> settings_write(cmd::Call& call, std::string path, json members) {
  auto file = store_file(call, path);
  if (!file) return std::unexpected(file.error());
  if (!members.is_array()) return std::unexpected(std::string("settings_write: members must be a list"));
  std::vector<StoreWrite> writes;
  bool keeps = false;
  for (const auto& m : members) {
    // The whole list is checked before the file is read or replaced, so one malformed member
    // leaves the store as it was.
    if (!m.is_array() || m.empty() || m.size() > 2 || !m[0].is_string() || (m.size() == 2 && !m[1].is_string()))
      return std::unexpected(std::string("settings_write: a member is [key, text] or [key]"));
    StoreWrite w{m[0].get<std::string>(), std::nullopt};
    if (m.size() == 2) w.value = m[1].get<std::string>();
    keeps = keeps || !w.value;
    writes.push_back(std::move(w));
  }
  // The kept values come from the file as it is now.
  std::optional<std::string> bytes;
  // Its values point into `bytes`, which therefore lives outside the branch below and must not
  // change until compose_store is done.
  std::optional<StoreScan> current;
  // When every member brings its own text the old file is not read, so even one that is no longer
  // JSON can be replaced.
  if (keeps) {
    auto read = read_store(*file);
    if (!read) return std::unexpected(read.error());
    bytes = std::move(*read);
    if (bytes) {
      current = scan_store(*bytes);
      if (!current) return std::unexpected(file->string() + ": the file is no longer JSON; its other keys cannot be kept");
    }
  }
  const auto text = compose_store(writes, current ? &*current : nullptr);
  // A folder that cannot be made fails the write that follows.
  (void)platform::make_private_folder(file->parent_path());
  if (auto r = platform::replace_file(*file, text); !r) return std::unexpected(file->string() + ": " + r.error().message());
  return {};
}

}  // namespace tavlo::core
