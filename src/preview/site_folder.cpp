#include "preview/site_folder.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/folders.hpp"
#include "preview/beneath.hpp"
#include "preview/project_store.hpp"
#include "preview/text.hpp"
#include "shell/app.hpp"
#include "shell/capabilities.hpp"
#include "shell/manifest.hpp"

namespace tavlo::preview {

namespace fs = std::filesystem;

namespace {
bool is_folder(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string refused() { return std::string(kSiteRefused); }

// The application's folders besides the data directory: configuration, cache and logs, and the local
// data and state folders that hold them on some desktops.
std::vector<fs::path> own_folders(const shell::App& app) {
  std::vector<fs::path> out = {shell::app_config_folder(app), shell::app_cache_folder(app),
                               shell::app_log_folder(app)};
  const std::string& id = app.manifest().identifier;
  if (id.empty()) return out;
  const char* home = std::getenv("HOME");
  for (auto [var, fallback] : {std::pair{"XDG_DATA_HOME", ".local/share"}, std::pair{"XDG_STATE_HOME", ".local/state"}}) {
    const char* v = std::getenv(var);
    if (v && *v == '/') out.push_back(fs::path(v) / id);
    else if (home && *home) out.push_back(fs::path(home) / fallback / id);
  }
  return out;
}

fs::path allowed_list_file(const fs::path& app_data_dir) { return app_data_dir / "review" / kAllowedListName; }
}  // namespace

bool digits_pair(std::string_view name) {
  auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  auto digits = [](std::string_view s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

std::vector<std::string> chosen_site_folders(const fs::path& app_data_dir) {
  auto dir = open_folder(app_data_dir / "review");
  if (!dir) return {};
  auto text = read_file_at(dir->get(), std::string(kAllowedListName));
  if (!text) return {};
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<std::string> out;
  for (const auto& e : j) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::expected<SiteFolder, std::string> resolve_site_folder(shell::App& app, std::string_view site) {
  std::string path(site);
  if (path.empty() || path.front() != '/' || platform::holds_nul(path) || !is_folder(path))
    return std::unexpected(fmt::format(fmt::runtime(kSiteMissing), site));
  // The rules hold for where the folder really is: a folder that is a link (or lies below one) is judged
  // by its real path as well as by its text, so a link cannot lead into the application's own folders.
  std::string real;
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    real = r;
    std::free(r);
  } else {
    return std::unexpected(fmt::format(fmt::runtime(kSiteMissing), site));
  }
  auto data = app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  auto root = projects_root();
  if (!root) return std::unexpected(root.error());
  auto comps = path_components(path);
  for (const auto& c : comps)
    if (c == "..") return std::unexpected(refused());
  auto canonical = [](const fs::path& p) {
    std::error_code ec;
    auto c = fs::weakly_canonical(p, ec);
    return ec ? p : c;
  };
  const fs::path real_root = canonical(*root), real_data = canonical(*data);

  std::vector<std::string> rest, real_rest;
  if (starts_with_components(path, root->native(), &rest) && rest.size() == 2 &&
      starts_with_components(real, real_root.native(), &real_rest) && real_rest.size() == 2)
    return SiteFolder{fs::path(path), fs::path(real), false};

  const bool in_data = starts_with_components(path, data->native(), &rest);
  const bool real_in_data = starts_with_components(real, real_data.native(), &real_rest);
  if (in_data || real_in_data) {
    auto workspace = [](const std::vector<std::string>& r) {
      return r.size() == 2 && r[0] == "review" && valid_utf8(r[1]) && digits_pair(r[1]);
    };
    if (in_data && real_in_data && workspace(rest) && workspace(real_rest))
      return SiteFolder{fs::path(path), fs::path(real), true};
    return std::unexpected(refused());
  }
  // None of the application's other folders is ever a working folder, picked or not.
  for (const auto& own : own_folders(app)) {
    if (!own.is_absolute() || path_components(own.native()).size() <= 1) continue;
    if (starts_with_components(path, own.native()) || starts_with_components(real, canonical(own).native()))
      return std::unexpected(refused());
  }
  // A link into a project folder is not that project: it gets the narrower rules of a chosen folder.

  auto list = chosen_site_folders(*data);
  // Only what the open dialog really returned during this run, never the wider file-access scope.
  if (shell::is_picked(fs::path(path))) {
    std::string text = lossy_utf8(path);
    if (std::find(list.begin(), list.end(), text) == list.end()) {
      list.push_back(text);
      std::error_code ec;
      fs::create_directories(*data / "review", ec);
      // A failure to remember the folder does not refuse it now.
      (void)write_whole(allowed_list_file(*data), nlohmann::json(list).dump());
    }
    return SiteFolder{fs::path(path), fs::path(real), true};
  }
  for (const auto& entry : list)
    if (path_components(entry) == comps) return SiteFolder{fs::path(path), fs::path(real), true};
  return std::unexpected(refused());
}

}  // namespace tavlo::preview
