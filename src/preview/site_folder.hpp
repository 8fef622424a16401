// Which folders the native side may work in: project folders, review workspaces, and folders that the
// user really picked in the open dialog (remembered across starts in "folders.json").
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::shell {
class App;
}

namespace tavlo::preview {

// The refusal texts, exactly as the interface expects them (it recognises the refusal by its opening words).
inline constexpr std::string_view kSiteMissing = "la cartella del sito non esiste: {}";
inline constexpr std::string_view kSiteRefused =
    "Scegli di nuovo la cartella del sito: l'app lavora solo nelle cartelle che hai scelto tu.";
inline constexpr std::string_view kAllowedListName = "folders.json";

struct SiteFolder {
  std::filesystem::path folder;  // the path exactly as the caller passed it
  std::filesystem::path real;    // where it really is (every link resolved): what file work opens
  bool outside_projects = false;  // false for a project folder, true for a review workspace or a picked folder
};

// Checks `site` as a working folder. The error is the reply text for the caller:
//   "la cartella del sito non esiste: <site>"        (not absolute, missing, not a folder)
//   the application data directory's own error       (unknown data directory)
//   "cartella home non trovata"                      (no home folder)
//   kSiteRefused                                     (".." component, inside the application's own folders (by
//                                                     its text or its real path) but
//                                                     not a review workspace, neither picked nor remembered)
// Runs on the main thread; a picked folder seen for the first time is appended to "folders.json".
std::expected<SiteFolder, std::string> resolve_site_folder(shell::App& app, std::string_view site);

// The remembered picked folders ("folders.json" in <data>/review); empty on any failure.
std::vector<std::string> chosen_site_folders(const std::filesystem::path& app_data_dir);

// 1 to 20 ASCII digits, a hyphen, 1 to 20 ASCII digits.
bool digits_pair(std::string_view name);

}  // namespace tavlo::preview
