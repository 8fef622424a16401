#include "platform/download_names.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tavlo::platform {
namespace {

// Decodes valid UTF-8 into scalar values (the input of the cleaner is already valid UTF-8 text; any
// stray byte is kept as U+FFFD).
std::u32string decode(std::string_view s) {
  const std::string clean = base::utf8_lossy(s);
  std::u32string out;
  for (std::size_t i = 0; i < clean.size();) {
    const auto c = static_cast<unsigned char>(clean[i]);
    char32_t cp;
    std::size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if (c < 0xE0) { cp = c & 0x1F; len = 2; }
    else if (c < 0xF0) { cp = c & 0x0F; len = 3; }
    else { cp = c & 0x07; len = 4; }
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The explicit bidirectional formatting characters: marks, embeddings, overrides and isolates.
bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void trim(std::u32string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

bool is_reserved(const std::u32string& name) {
  std::u32string base = name.substr(0, name.find(U'.'));
  for (auto& c : base)
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  static const std::u32string fixed[] = {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"};
  for (const auto& f : fixed)
    if (base == f) return true;
  if (base.size() == 4 && (base.starts_with(U"COM") || base.starts_with(U"LPT"))) {
    const char32_t d = base[3];
    return (d >= U'1' && d <= U'9') || d == U'\u00B9' || d == U'\u00B2' || d == U'\u00B3';
  }
  return false;
}

// The longest prefix of `s` of at most `max` bytes that ends on a character boundary.
std::string cut_bytes(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::string safe_download_name(std::string_view name) {
  std::u32string s = decode(name);
  // Bidirectional controls go first: with them "invoice\u202Efdp.exe" shows as "invoiceexe.pdf", a
  // program posing as a document.
  std::erase_if(s, is_bidi_control);
  for (auto& c : s) {
    switch (c) {
      case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
        c = U'_';
        break;
      default:
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = U'_';
    }
  }
  trim(s);
  // Leading dots, then white space again, until neither is left in front: ".. . x" must not come out
  // as the hidden name ". x".
  while (!s.empty() && s.front() == U'.') {
    std::size_t dots = 0;
    while (dots < s.size() && s[dots] == U'.') ++dots;
    s.erase(0, dots);
    trim(s);
  }
  if (s.size() > 200) s.resize(200);
  // A name must also fit the file system's byte limit, with room for a " (n)" or a leading "_".
  std::string bytes = cut_bytes(encode(s), kCleanNameBytes);
  while (!bytes.empty() && (bytes.back() == '.' || bytes.back() == ' ')) bytes.pop_back();
  if (bytes.empty()) return "file";
  if (is_reserved(decode(bytes))) return "_" + bytes;
  return bytes;
}

std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string numbered_name(const std::string& stem, const std::string& extension, std::uint64_t n) {
  const std::string suffix = fmt::format(" ({})", n);
  const std::size_t room = suffix.size() + extension.size() < kMaxNameBytes
                               ? kMaxNameBytes - suffix.size() - extension.size()
                               : 0;
  return cut_bytes(stem, room) + suffix + extension;
}

}  // namespace tavlo::platform
