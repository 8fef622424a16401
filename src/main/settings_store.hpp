// The interface's settings files ("stores/<name>" in the application data folder), read and written member
// by member: the page asks for the top-level keys it uses and never holds the rest of the file. A store that
// keeps a large value the interface does not read then costs the page nothing at start-up; the file is
// checked whole (as JSON.parse would) and scanned without building its values.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"

namespace tavlo::core {

// One top-level member of a settings file: its key (unescaped) and its value's text as the file holds it.
struct StoreMember {
  std::string key;
  std::string_view value;
};

// What a settings file holds. `object` is false for JSON that is not an object (read as an empty store).
// A key given twice keeps its first place and its last value, as JSON.parse does.
struct StoreScan {
  bool object = false;
  std::vector<StoreMember> members;
};

// Checks `text` as JSON (a leading byte-order mark skipped, as the page's UTF-8 decoding does) without
// building its values; none when it is not JSON.
std::optional<StoreScan> scan_store(std::string_view text);

// One member of a save: the key with its value's text, or the key alone to keep the value the file holds.
struct StoreWrite {
  std::string key;
  std::optional<std::string> value;
};

// The file's new text: an object with one member a line at two spaces' indentation, as
// JSON.stringify(object, null, 2) writes it when each value's text is written that way; a kept key takes
// its text from `current`, and is left out when `current` does not have it.
std::string compose_store(const std::vector<StoreWrite>& members, const StoreScan* current);

// Values longer than this are not in the answer of `settings_read`: the page asks for them by key.
inline constexpr std::size_t kStoreInlineLimit = 64 * 1024;

// The commands. `path` is "stores/<plain name>", relative to the application data folder.
//   settings_read {path}: {"missing": true} when there is no file, {"invalid": true} when it is not JSON,
//     else {"members": [[key, text] or [key, null, length]]} in the file's order (no members for JSON that
//     is not an object); a file that is there but cannot be read fails.
//   settings_value {path, key}: the value's text, or null.
//   settings_write {path, members: [[key, text] or [key]]}: replaces the file atomically.
std::expected<shell::json, std::string> settings_read(cmd::Call& call, std::string path);
std::expected<shell::json, std::string> settings_value(cmd::Call& call, std::string path, std::string key);
std::expected<void, std::string> settings_write(cmd::Call& call, std::string path, shell::json members);

}  // namespace tavlo::core
