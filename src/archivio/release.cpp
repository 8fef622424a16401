/*
 * Turns the release manifest's JSON into a `Manifest` and checks what is downloaded by it.
 * `read_manifest` parses through `parse_strict`, picks the fields out with small readers that
 * throw `Unreadable`, turns that throw into an error text, and ends with `check_manifest`. For a
 * package, `verify_engine_signature` gives back the signature's trusted comment, which
 * `signed_for_version` can compare with a version. For a model, `commit_model_file` expects a part
 * file and its digest.
 */
#include "archivio/release.hpp"

#include <cctype>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "claude/text.hpp"
#include "shell/minisign.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Unreadable {
  std::string why;
};

const json& need(const json& obj, const char* key) {
  if (!obj.is_object()) throw Unreadable{"expected an object"};
  auto it = obj.find(key);
  if (it == obj.end()) throw Unreadable{std::string("missing field `") + key + "`"};
  return *it;
}

std::string text_of(const json& v, const char* key) {
  if (!v.is_string()) throw Unreadable{std::string("invalid type for `") + key + "`, expected a string"};
  return v.get<std::string>();
}

// The parser stores 5 as unsigned, which the first test takes; the second takes a signed value
// that is not negative. -1, 5.0 and a number too large for 64 bits, which the parser keeps as
// floating point, all end in the error.
std::uint64_t size_of(const json& v, const char* key) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  throw Unreadable{std::string("invalid type for `") + key + "`, expected a whole number"};
}

Model model_of(const json& v) {
  return Model{text_of(need(v, "file"), "file"), size_of(need(v, "size"), "size"), text_of(need(v, "sha256"), "sha256"),
               text_of(need(v, "url"), "url")};
}

Package package_of(const json& v) {
  Package p;
  p.url = text_of(need(v, "url"), "url");
  p.signature = text_of(need(v, "signature"), "signature");
  p.size = size_of(need(v, "size"), "size");
  return p;
}

std::map<std::string, Package> packages_of(const json& v) {
  if (!v.is_object()) throw Unreadable{"invalid type for `packages`, expected an object"};
  std::map<std::string, Package> out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = package_of(it.value());
  return out;
}

// With no slash admitted and no dot in front, "../x" and ".." fail, and a name that passes stays
// directly inside the folder it is joined to. "model-q4.bin" passes.
bool file_name_ok(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
  return true;
}

// Parses JSON while refusing a key written twice in one object, except platform keys inside a
// `packages` object, where the later entry wins.
std::expected<json, std::string> parse_strict(std::string_view body) {
  std::vector<std::pair<std::set<std::string>, bool>> seen;  // keys per open object; whether it is a packages map
  std::string last_key;
  bool duplicate = false;
  std::string dup_key, bad_entry;
  auto cb = [&](int, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start:
        // An object is a packages map when the key just before it was `packages`, at whatever
        // depth, so the audio pack's map is treated like the top one.
        seen.push_back({{}, last_key == "packages"});
        last_key.clear();
        break;
      case json::parse_event_t::object_end:
        // A package under a platform key is read whole even when a later entry of the same key replaces
        // it: a wrong type anywhere makes the document unreadable.
        if (seen.size() >= 2 && seen[seen.size() - 2].second && !duplicate && bad_entry.empty()) {
          // Caught inside the callback because the handler around `json::parse` takes only
          // `std::exception`, which `Unreadable` is not. The first reason found is kept.
          try {
            (void)package_of(parsed);
          } catch (const Unreadable& u) {
            bad_entry = u.why;
          }
        }
        if (!seen.empty()) seen.pop_back();
        break;
      case json::parse_event_t::key: {
        std::string k = parsed.get<std::string>();
        // The insert fails on a key already in the set: in {"version":"1","version":"2"} the
        // second one sets `duplicate`. Inside a packages map the insert is not tried.
        if (!seen.empty() && !seen.back().second && !seen.back().first.insert(k).second) {
          duplicate = true;
          dup_key = k;
        }
        last_key = k;
        break;
      }
      case json::parse_event_t::array_start:
        last_key.clear();
        break;
      default:
        break;
    }
    // False would only drop the value from the result, not stop the parse, so faults are noted in
    // the variables above and reported once it ends.
    return true;
  };
  json j;
  try {
    j = json::parse(body.begin(), body.end(), cb);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (duplicate) return std::unexpected("duplicate field `" + dup_key + "`");
  if (!bad_entry.empty()) return std::unexpected(bad_entry);
  return j;
}

}  // namespace

std::expected<void, std::string> check_manifest(const Manifest& m) {
  // Accepts "0.10.2" and "1.2.3-beta.1"; refuses "1.2" and "1.2.3-". Nine digits at most keep each
  // number within 32 bits.
  static const RE2 version_re(R"(^[0-9]{1,9}\.[0-9]{1,9}\.[0-9]{1,9}(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  // A line break at the end would pass "$" in some engines; RE2's "$" without multi-line mode is the text's end.
  if (!RE2::FullMatch(m.version, version_re))
    return std::unexpected("il manifest dell'Archivio ha una versione non valida: " + m.version);
  std::vector<const std::string*> names;
  for (const auto& model : m.models) names.push_back(&model.file);
  if (m.audio) names.push_back(&m.audio->model.file);
  if (m.local) names.push_back(&m.local->model.file);
  for (const auto* n : names)
    if (!file_name_ok(*n)) return std::unexpected("il manifest dell'Archivio ha un nome di file non valido: " + *n);
  return {};
}

std::expected<Manifest, std::string> read_manifest(std::string_view body) {
  auto parsed = parse_strict(body);
  if (!parsed) return std::unexpected("manifest: " + parsed.error());
  Manifest m;
  try {
    const json& j = *parsed;
    m.version = text_of(need(j, "version"), "version");
    m.packages = packages_of(need(j, "packages"));
    const json& models = need(j, "models");
    if (!models.is_array()) throw Unreadable{"invalid type for `models`, expected an array"};
    for (const auto& item : models) m.models.push_back(model_of(item));
    // Absent and null both leave the pack empty; one that is present must be complete, or the
    // whole manifest is refused.
    if (auto a = j.find("audio"); a != j.end() && !a->is_null())
      m.audio = AudioPack{packages_of(need(*a, "packages")), model_of(need(*a, "model"))};
    if (auto l = j.find("local"); l != j.end() && !l->is_null())
      m.local = LocalModel{model_of(need(*l, "model")), size_of(need(*l, "minRamGb"), "minRamGb")};
  } catch (const Unreadable& u) {
    return std::unexpected("manifest: " + u.why);
  }
  if (auto c = check_manifest(m); !c) return std::unexpected(c.error());
  return m;
}

std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
  // Unicode white space at the ends: the ASCII kinds, NEL, no-break space and the U+2000 block are enough
  // for what a configuration or a manifest holds.
  auto is_space_at = [&](std::size_t i, bool back) -> std::size_t {
    static const std::string_view seqs[] = {"\xC2\x85", "\xC2\xA0", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                            "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                                            "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
                                            "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                            "\xE3\x80\x80", "\xE1\x9A\x80"};
    // Going backwards, `i` is one past the byte looked at; the loops below call this only while `b
    // < e`, so neither index leaves the text. The result is the space's length in bytes, 0 for
    // none.
    char c = back ? text[i - 1] : text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto s : seqs) {
      if (back ? text.substr(0, i).ends_with(s) : text.substr(i).starts_with(s)) return s.size();
    }
    return 0;
  };
  std::size_t b = 0, e = text.size();
  while (b < e) {
    auto n = is_space_at(b, false);
    if (!n) break;
    b += n;
  }
  while (e > b) {
    auto n = is_space_at(e, true);
    if (!n) break;
    e -= n;
  }
  // "QUJD" with a no-break space in front is 6 bytes; trimming takes 2 and leaves 4, which decode
  // to "ABC". "QUI" without its "=" is 3 long and stops at the next line.
  std::string_view core = text.substr(b, e - b);
  if (core.size() % 4 != 0) return std::unexpected(std::string("Invalid padding"));
  auto decoded = shell::base64_decode(core, false);
  if (!decoded) return std::unexpected(std::string("Invalid symbol or padding in base64 text"));
  if (!claude::valid_utf8(*decoded)) return std::unexpected(std::string("invalid utf-8 sequence"));
  return *decoded;
}

std::expected<std::string, std::string> verify_engine_signature(std::string_view package, std::string_view signature,
                                                                std::string_view public_key_b64) {
  auto key = decode_base64_text(public_key_b64);
  if (!key) return std::unexpected(key.error());
  auto sig = decode_base64_text(signature);
  if (!sig) return std::unexpected(sig.error());
  auto checked = shell::minisign_verify(*key, *sig, package);
  if (checked) return std::move(*checked);
  // A malformed key or signature keeps its own message; other faults become the one text below.
  if (checked.error().fault == shell::MinisignFault::bad_key || checked.error().fault == shell::MinisignFault::bad_signature)
    return std::unexpected(checked.error().text);
  return std::unexpected(std::string("la firma del motore non è valida"));
}

bool same_digest(std::string_view digest, std::string_view manifest_digest) {
  // The lengths are settled first, so the loop never indexes past a shorter text.
  bool same = digest.size() == 64 && manifest_digest.size() == 64;
  for (std::size_t i = 0; same && i < 64; ++i)
    same = std::tolower(static_cast<unsigned char>(digest[i])) == std::tolower(static_cast<unsigned char>(manifest_digest[i]));
  return same;
}

// Whole tokens are compared: in "timestamp:1 version:0.2.0" the version "0.2.0" is found, while
// "0.2" is not.
bool signed_for_version(std::string_view trusted_comment, std::string_view version) {
  std::size_t i = 0;
  while (i < trusted_comment.size()) {
    auto end = trusted_comment.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = trusted_comment.size();
    auto token = trusted_comment.substr(i, end - i);
    if (token.starts_with("version:") && token.substr(8) == version) return true;
    // Steps over the separator. Two in a row give an empty token, which matches nothing; after the
    // last token `i` passes the size and the loop ends.
    i = end + 1;
  }
  return false;
}

// The file is not read here: `digest` must come from the complete part file. `model.file` becomes
// a path, so it must have passed `check_manifest`.
std::expected<void, std::string> commit_model_file(const fs::path& folder, const Model& model, std::string_view digest) {
  fs::path part = folder / (model.file + ".part");
  std::error_code ec;
  if (!same_digest(digest, model.sha256)) {
    fs::remove(part, ec);
    return std::unexpected("il modello " + model.file + " non corrisponde");
  }
  // Both names are in one folder, so the rename replaces an older file in a single step and no
  // half-written model appears under the final name. If it fails, the part file stays.
  fs::rename(part, folder / model.file, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace tavlo::archivio
