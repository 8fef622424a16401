// The one table of hostile path components that every command taking a path, a name or a header from
// the page must withstand. A test puts each component between a folder the command may reach and a
// tail such that, were the component read as "..", the command would reach a sentinel outside; it
// then checks that the command refused, or stayed inside and left the sentinel alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::test {

struct HostileComponent {
  std::string label;
  std::string text;  // as it reaches the command: a JSON string, or a header value before percent decoding
};

// The name of the link that plant_hostile_link puts into the folder under test; the table's link
// entries name it.
inline constexpr std::string_view kHostileLink = "hostile-link";

inline const std::vector<HostileComponent>& hostile_components() {
  using namespace std::string_literals;
  static const std::vector<HostileComponent> table = {
      {"dot dot", ".."},
      {"dot dot NUL", "..\0"s},
      {"dot dot NUL x", "..\0x"s},
      {"dot NUL dot", ".\0."s},
      {"NUL alone", "\0"s},
      {"dot dot NUL slash", "..\0/"s},
      {"dot dot slash dot dot", "../.."},
      {"dot slash dot dot", "./.."},
      {"percent dot dot", "%2e%2e"},
      {"percent dot dot upper", "%2E%2E"},
      {"percent half", ".%2e"},
      {"percent NUL", "..%00"},
      {"percent NUL alone", "%00"},
      {"percent slash", "..%2f.."},
      {"double percent", "%252e%252e"},
      {"overlong dots", "\xC0\xAE\xC0\xAE"},
      {"overlong three-byte dots", "\xE0\x80\xAE\xE0\x80\xAE"},
      {"overlong slash", "..\xC0\xAF.."},
      {"fullwidth dots", "\xEF\xBC\x8E\xEF\xBC\x8E"},
      {"backslash", "..\\.."},
      {"dots and space", ".. "},
      {"three dots", "..."},
      {"link", std::string(kHostileLink)},
      {"link with trailing slash", std::string(kHostileLink) + "/"},
      {"empty component", ""},
      {"empty then dot dot", "/.."},
      // Where a component becomes part of an address: what follows "#" or "?" is never the path.
      {"fragment", "#"},
      {"fragment x", "#x"},
      {"fragment query", "#?"},
      {"percent fragment", "%23"},
      {"query mark", "?"},
      {"query then dot dot", "?/.."},
  };
  return table;
}

// Whether the component, once it reached the file system as the command reads it (`decoded`), would
// name a folder above or beside the one it is in: such an entry must be refused, never just survived.
inline bool must_be_refused(std::string_view decoded) {
  if (decoded.find('\0') != std::string_view::npos) return true;
  if (decoded.find(kHostileLink) != std::string_view::npos) return true;
  std::size_t i = 0;
  while (i <= decoded.size()) {
    std::size_t j = decoded.find('/', i);
    if (j == std::string_view::npos) j = decoded.size();
    if (decoded.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

// The component as a header carries it: visible ASCII as it is (so "%2e%2e" reaches the command's
// percent decoding), every other byte percent-encoded (a header cannot hold it raw).
inline std::string header_form(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Plants the link that the table's link entries name: `folder`/hostile-link -> `target`.
inline void plant_hostile_link(const std::filesystem::path& folder, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_symlink(target, folder / kHostileLink, ec);
}

}  // namespace tavlo::test
