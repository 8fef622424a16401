/*
 * Stateless checks on header bytes and names, which keep nothing between calls.
 */
#include "shell/ipc/request_parts.hpp"

#include "base/text.hpp"

namespace tavlo::shell::ipc {

// Bytes from 0x80 up are not control bytes here, though `visible_text` rejects them.
bool control_byte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }

bool visible_text(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool allowed_request_headers(std::string_view list) {
  std::size_t pos = 0;
  // `<=` admits one last empty item, for an empty list or a trailing comma; empty items pass.
  while (pos <= list.size()) {
    auto end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    auto item = list.substr(pos, end - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    auto name = base::ascii_lower(item);
    // "Content-Type, X-Id" passes, "authorization" fails.
    if (!name.empty() && name != "content-type" && name.rfind("x-", 0) != 0) return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace tavlo::shell::ipc
