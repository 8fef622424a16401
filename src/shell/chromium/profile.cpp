#include "shell/chromium/profile.hpp"

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "platform/atomic_file.hpp"

namespace tavlo::shell::chromium {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::vector<std::pair<std::string_view, json>>& quiet_preferences() {
  static const std::vector<std::pair<std::string_view, json>> list = {
      {"/translate/enabled", false},
      {"/credentials_enable_service", false},
      {"/credentials_enable_autosignin", false},
      {"/profile/password_manager_enabled", false},
      {"/profile/password_manager_leak_detection", false},
      {"/autofill/enabled", false},
      {"/autofill/profile_enabled", false},
      {"/autofill/credit_card_enabled", false},
      {"/signin/allowed", false},
      {"/safebrowsing/enabled", false},
      {"/browser/enable_spellchecking", false},
      {"/spellcheck/use_spelling_service", false},
      // Turned off, spell checking still fetches the dictionaries it lists.
      {"/spellcheck/dictionaries", json::array()},
      {"/spellcheck/dictionary", ""},
  };
  return list;
}

namespace {

// Sets the member at `pointer` to `want`, making objects on the way (a value on the way that is not an
// object is replaced by one). Whether anything changed.
bool set_value(json& value, std::string_view pointer, const json& want) {
  json* at = &value;
  std::size_t start = 1;
  for (;;) {
    auto slash = pointer.find('/', start);
    std::string key(pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) {
      auto it = at->find(key);
      if (it != at->end() && *it == want) return false;
      (*at)[key] = want;
      return true;
    }
    auto it = at->find(key);
    if (it == at->end() || !it->is_object()) (*at)[key] = json::object();
    at = &(*at)[key];
    start = slash + 1;
  }
}

}  // namespace

void quiet_profile(const fs::path& profile) {
  const auto file = profile / "Default" / "Preferences";
  json value = json::object();
  if (auto text = base::read_file(file); text && base::valid_utf8(*text)) {
    value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return;  // not ours to repair
  }
  if (!value.is_object()) return;
  bool changed = false;
  for (const auto& [pointer, want] : quiet_preferences()) changed = set_value(value, pointer, want) || changed;
  if (!changed) return;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return;
  // Compact, with every object's keys in ascending order (nlohmann's map sorts them). A failure leaves
  // the old file whole, and the start goes on.
  (void)platform::replace_file(file, value.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace tavlo::shell::chromium
