#include "shell/chromium/profile.hpp"

#include <fstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/fd.hpp"
#include "base/utf8.hpp"

namespace tavlo::shell::chromium {

namespace fs = std::filesystem;
using json = nlohmann::json;

void disable_translate(const fs::path& profile) {
  const auto file = profile / "Default" / "Preferences";
  json value = json::object();
  if (auto text = base::read_file(file); text && base::valid_utf8(*text)) {
    value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return;  // not ours to repair
  }
  if (!value.is_object()) return;
  if (auto t = value.find("translate"); t != value.end() && t->is_object()) {
    if (auto e = t->find("enabled"); e != t->end() && e->is_boolean() && !e->get<bool>()) return;
    (*t)["enabled"] = false;
  } else {
    value["translate"] = json{{"enabled", false}};
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tavlo::shell::chromium
