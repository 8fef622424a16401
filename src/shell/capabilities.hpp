// The built-in capability grants of the shell's command sets and their checks.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::shell {

class App;

// Whether `plugin:<set>|<command>` may be called from the window `label`; `own_page` is true only for
// the application's own pages. The error is the refusal text, naming the command.
std::expected<void, std::string> check_grant(std::string_view set, std::string_view command, std::string_view label,
                                             bool own_page);

// ---- the grant table -----------------------------------------------------------------------------

// The command scope that one grant carries.
enum class GrantScope {
  None,           // no command scope: only the set's global scope applies
  HttpFetchUrls,  // URL "https://*" and URL "http://localhost:8787/*"
  HttpsUrls,      // URL "https://*"
  AppDataTree,    // the application data directory and everything below it
  DownloadsTree,  // the user's Downloads folder and everything below it
};

struct Grant {
  std::string_view set;
  std::string_view command;
  GrantScope scope = GrantScope::None;
};

// Every grant of the application's one capability, in table order. A command granted twice has two
// entries; every entry is for the windows "main" and "call", from the application's own pages only.
const std::vector<Grant>& grant_table();

// The refusal text for `plugin:<set>|<command>` with its reason.
std::string refusal(std::string_view set, std::string_view command, std::string_view reason);

// ---- URL scopes ------------------------------------------------------------------------------------

// Whether `url` lies inside the command scope of `plugin:<set>|<command>` or the set's global scope.
// The error is the refusal text.
std::expected<void, std::string> check_url_scope(std::string_view set, std::string_view command,
                                                 std::string_view url);

// ---- file scopes -----------------------------------------------------------------------------------

// One folder of the file-access scope: `root` and everything below it, or, when `only` is not
// empty, only the entries below `root` whose first component is one of `only`.
struct FileScopeRoot {
  std::filesystem::path root;
  std::vector<std::string> only;
  bool picked = false;  // from the open dialog: readable by the interface, never written
};

// The folders that the interface's file access may reach: "stores" and "calls" of the application
// data directory, the application's own configuration, cache and log folders (when they are not the
// data directory), and whatever the user picked in the open dialog during this run. Folders that the
// native side trusts (the review folder, the Archivio tree, browser profiles) are deliberately not in it.
std::vector<FileScopeRoot> file_scope_roots(const App& app);

// `path` (absolute, or relative to `base` when given) made lexical and checked: no "..", no empty
// name; then matched against the file scope. On success the root that holds it and the components
// below the root (possibly none, for the root itself). The error is the refusal text for `command`.
struct ScopedPath {
  std::filesystem::path root;
  std::vector<std::string> below;
  bool picked = false;  // inside a path picked in the open dialog
  std::filesystem::path full() const;
};
std::expected<ScopedPath, std::string> check_file_scope(const App& app, std::string_view command,
                                                        const std::filesystem::path& path);

// Whether the file scope allows `path` (absolute; made canonical first, so links that lead out of
// an allowed folder do not count). Used by the native site-folder rule.
bool file_scope_allows(const App& app, const std::filesystem::path& path);

// Paths picked in the shell's open dialog during this run (a picked folder covers everything below it).
void add_picked_path(const std::filesystem::path& path);
std::vector<std::filesystem::path> picked_paths();
// True when `path` (absolute) is a picked path or lies below a picked folder.
bool is_picked(const std::filesystem::path& path);
// For tests: forget every picked path.
void clear_picked_paths();

// The user's Downloads folder (XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads).
std::expected<std::filesystem::path, std::string> downloads_folder();
// The application's configuration, cache and log folders (XDG, joined with the identifier).
std::filesystem::path app_config_folder(const App& app);
std::filesystem::path app_cache_folder(const App& app);
std::filesystem::path app_log_folder(const App& app);

}  // namespace tavlo::shell
