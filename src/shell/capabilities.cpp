/*
 * Decides what the interface may do through the shell, from one constant grant table and a list of
 * paths picked at run time. check_grant settles whether a window may call a command at all;
 * check_url_scope and check_file_scope judge the address or path given to it. File checks rebuild
 * the list of allowed roots on each call, from the application's folders and the picked paths.
 * Those picked paths are the only mutable state here, guarded by picked_mu. check_file_scope
 * compares names only, while file_scope_allows also looks on disk for links.
 */
#include "shell/capabilities.hpp"

#include "base/text.hpp"
#include "base/url.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "shell/app.hpp"
#include "shell/manifest.hpp"

namespace tavlo::shell {

namespace fs = std::filesystem;

namespace {

using S = GrantScope;

// The application's one capability. Order: set by set, commands in name order; a second grant of a
// command (fs open and write, opener open_url) follows its first.
const std::vector<Grant> kGrants = {
    // app
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "supports_multiple_windows"}, {"app", "version"}, {"app", "shell_version"},
    // deep-link
    {"deep-link", "get_current"},
    // dialog
    {"dialog", "open"},
    // event
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    // fs
    {"fs", "copy_file", S::AppDataTree}, {"fs", "create", S::AppDataTree}, {"fs", "exists", S::AppDataTree},
    {"fs", "fstat", S::AppDataTree}, {"fs", "ftruncate", S::AppDataTree}, {"fs", "lstat", S::AppDataTree},
    {"fs", "mkdir", S::AppDataTree}, {"fs", "open", S::AppDataTree}, {"fs", "open", S::AppDataTree},
    {"fs", "read", S::AppDataTree}, {"fs", "read_dir", S::AppDataTree}, {"fs", "read_file", S::AppDataTree},
    {"fs", "read_text_file", S::AppDataTree}, {"fs", "read_text_file_lines", S::AppDataTree},
    {"fs", "read_text_file_lines_next", S::AppDataTree}, {"fs", "remove", S::AppDataTree},
    {"fs", "rename", S::AppDataTree}, {"fs", "seek", S::AppDataTree}, {"fs", "stat", S::AppDataTree},
    {"fs", "truncate", S::AppDataTree}, {"fs", "unwatch", S::AppDataTree}, {"fs", "watch", S::AppDataTree},
    {"fs", "write", S::AppDataTree}, {"fs", "write", S::AppDataTree}, {"fs", "write_file", S::AppDataTree},
    {"fs", "write_text_file", S::AppDataTree},
    // http
    {"http", "fetch", S::HttpFetchUrls}, {"http", "fetch_cancel", S::HttpsUrls},
    {"http", "fetch_cancel_body", S::HttpsUrls}, {"http", "fetch_read_body", S::HttpsUrls},
    {"http", "fetch_send", S::HttpsUrls},
    // image
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"}, {"image", "size"},
    // menu
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"}, {"menu", "is_checked"},
    {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"}, {"menu", "popup"}, {"menu", "prepend"},
    {"menu", "remove"}, {"menu", "remove_at"}, {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"}, {"menu", "set_checked"}, {"menu", "set_enabled"},
    {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    // notification
    {"notification", "batch"}, {"notification", "cancel"}, {"notification", "check_permissions"},
    {"notification", "create_channel"}, {"notification", "delete_channel"}, {"notification", "get_active"},
    {"notification", "get_pending"}, {"notification", "is_permission_granted"}, {"notification", "list_channels"},
    {"notification", "notify"}, {"notification", "permission_state"}, {"notification", "register_action_types"},
    {"notification", "register_listener"}, {"notification", "remove_active"}, {"notification", "remove_listener"},
    {"notification", "request_permission"}, {"notification", "show"},
    // opener
    {"opener", "open_path", S::DownloadsTree}, {"opener", "open_url"}, {"opener", "open_url", S::HttpsUrls},
    {"opener", "reveal_item_in_dir"},
    // os
    {"os", "platform"},
    // path
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"}, {"path", "join"},
    {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    // process
    {"process", "exit"}, {"process", "restart"},
    // resources
    {"resources", "close"},
    // tray
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"}, {"tray", "set_temp_dir_path"}, {"tray", "set_title"},
    {"tray", "set_tooltip"}, {"tray", "set_visible"},
    // updater
    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"}, {"updater", "install"},
    // webview
    {"webview", "create_webview_window"}, {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"},
    {"webview", "webview_position"}, {"webview", "webview_size"},
    // window
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "center"}, {"window", "close"},
    {"window", "current_monitor"}, {"window", "cursor_position"}, {"window", "destroy"},
    {"window", "get_all_windows"}, {"window", "inner_position"}, {"window", "inner_size"},
    {"window", "internal_toggle_maximize"}, {"window", "is_always_on_top"}, {"window", "is_closable"},
    {"window", "is_decorated"}, {"window", "is_enabled"}, {"window", "is_focused"}, {"window", "is_fullscreen"},
    {"window", "is_maximizable"}, {"window", "is_maximized"}, {"window", "is_minimizable"},
    {"window", "is_minimized"}, {"window", "is_resizable"}, {"window", "is_visible"},
    {"window", "monitor_from_point"}, {"window", "outer_position"}, {"window", "outer_size"},
    {"window", "primary_monitor"}, {"window", "scale_factor"}, {"window", "scene_identifier"},
    {"window", "set_always_on_top"}, {"window", "set_focus"}, {"window", "set_fullscreen"},
    {"window", "set_resizable"}, {"window", "set_size"}, {"window", "start_dragging"}, {"window", "theme"},
    {"window", "title"},
};

// Global URL scope of the opener: addresses beginning with one of these.
constexpr std::string_view kOpenerPrefixes[] = {"mailto:", "tel:", "http://", "https://"};

bool granted_window(std::string_view label) { return label == "main" || label == "call"; }

// The fetch itself goes through libcurl, which reads some odd forms differently from the browser's rules
// of the URL parser (a "\" is no slash to it, it does not trim, it takes a second "@"). Such forms are
// refused here, so that the address checked is the address fetched.
bool plain_form(std::string_view url, const base::Url& p) {
  // As a signed char, a byte from 0x80 up would be negative and refused as a control; the cast
  // lets it through.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  if (p.backslash || (p.userinfo && p.userinfo->find('@') != std::string::npos)) return false;
  // Browser rules also accept "https:host" and "https:/host"; requiring "://" straight after the
  // scheme refuses both. The offset fits because leading blanks were refused above.
  return url.substr(p.scheme.size()).starts_with("://");
}

bool url_in(GrantScope scope, std::string_view url) {
  if (scope != S::HttpFetchUrls && scope != S::HttpsUrls) return false;
  auto p = base::parse_url(url);
  if (!p || !p->hierarchical || p->host.empty() || !plain_form(url, *p)) return false;
  if (p->scheme == "https") return true;
  return scope == S::HttpFetchUrls && p->scheme == "http" && p->host == "localhost" && p->port_or_default() == 8787;
}

// Guards picked. It is not recursive, so a function holding it must not call another one that
// locks it, such as is_picked.
std::mutex picked_mu;
struct Picked {
  fs::path path;
  bool folder = false;
};
std::vector<Picked> picked;

// An unset, empty or relative value gives the fallback, so a relative setting cannot tie the
// folder to the working directory.
fs::path env_dir(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  if (v && *v && fs::path(v).is_absolute()) return v;
  return fallback;
}

// A non-empty HOME wins; otherwise the user database is asked for the real user id, and "/" is the
// last resort.
fs::path home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (auto* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/";
}

// Splits a path into names without its root, dropping "." and the empty last element that a
// trailing slash leaves, so "/a/./b/" and "/a/b" both give {a, b}. A ".." is kept as a name, so
// callers must normalise or refuse it first.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p.relative_path()) {
    std::string s = c.string();
    if (s.empty() || s == ".") continue;
    out.push_back(std::move(s));
  }
  return out;
}

// Compares whole names, not characters: "/d/app/x" is below "/d/app" but "/d/app2" is not. The
// size test comes first because std::equal reads as many elements of pc as rc has. A root of "/"
// has no names and so contains every absolute path.
bool is_below_or_equal(const fs::path& p, const fs::path& root) {
  auto pc = components(p), rc = components(root);
  if (pc.size() < rc.size()) return false;
  return std::equal(rc.begin(), rc.end(), pc.begin());
}

bool overlaps(const fs::path& a, const fs::path& b) { return is_below_or_equal(a, b) || is_below_or_equal(b, a); }

}  // namespace

const std::vector<Grant>& grant_table() { return kGrants; }

std::string refusal(std::string_view set, std::string_view command, std::string_view reason) {
  return fmt::format("plugin:{}|{} not allowed: {}", set, command, reason);
}

// The first failing test decides the text: window, then page, then table. Scopes are not looked
// at, so success says nothing about a URL or path argument.
std::expected<void, std::string> check_grant(std::string_view set, std::string_view command, std::string_view label,
                                             bool own_page) {
  if (!granted_window(label))
    return std::unexpected(refusal(set, command, fmt::format("the window \"{}\" has no shell commands", label)));
  if (!own_page) return std::unexpected(refusal(set, command, "the page is not one of the application's own"));
  for (const auto& g : kGrants)
    if (g.set == set && g.command == command) return {};
  return std::unexpected(refusal(set, command, "the command is not granted"));
}

std::expected<void, std::string> check_url_scope(std::string_view set, std::string_view command,
                                                 std::string_view url) {
  bool known = false;
  for (const auto& g : kGrants) {
    if (g.set != set || g.command != command) continue;
    known = true;
    // One matching grant is enough, so a command granted twice gets the union of its scopes.
    if (url_in(g.scope, url)) return {};
  }
  if (!known) return std::unexpected(refusal(set, command, "the command is not granted"));
  if (set == "opener") {
    std::string l = base::ascii_lower(url.substr(0, 8));
    for (auto prefix : kOpenerPrefixes)
      if (l.starts_with(prefix)) return {};
  }
  return std::unexpected(refusal(set, command, fmt::format("the address {} is outside the allowed scope", url)));
}

fs::path ScopedPath::full() const {
  fs::path p = root;
  for (const auto& c : below) p /= c;
  return p;
}

std::expected<fs::path, std::string> downloads_folder() { return platform::downloads_dir(); }

fs::path app_config_folder(const App& app) {
  return env_dir("XDG_CONFIG_HOME", home() / ".config") / app.manifest().identifier;
}
fs::path app_cache_folder(const App& app) {
  return env_dir("XDG_CACHE_HOME", home() / ".cache") / app.manifest().identifier;
}
fs::path app_log_folder(const App& app) {
  return env_dir("XDG_STATE_HOME", home() / ".local" / "state") / app.manifest().identifier / "logs";
}

std::vector<FileScopeRoot> file_scope_roots(const App& app) {
  std::vector<FileScopeRoot> roots;
  auto data = app.app_data_dir();
  // The data directory itself and its other entries are not admitted by this root. When
  // app_data_dir fails, the root is left out and the overlap test below does not apply.
  if (data) roots.push_back({data->lexically_normal(), {"stores", "calls"}});
  for (const auto& folder : {app_config_folder(app), app_cache_folder(app), app_log_folder(app)}) {
    fs::path f = folder.lexically_normal();
    // A folder that overlaps the data directory would let the page reach what the native side keeps there.
    if (data && overlaps(f, data->lexically_normal())) continue;
    roots.push_back({f, {}});
  }
  std::lock_guard lock(picked_mu);
  for (const auto& p : picked) {
    // A picked file becomes its parent folder limited to one name: "/d/a.txt" gives root "/d" with
    // only {"a.txt"}, so this root does not admit its neighbours.
    if (p.folder)
      roots.push_back({p.path, {}, true});
    else
      roots.push_back({p.path.parent_path(), {p.path.filename().string()}, true});
  }
  return roots;
}

std::expected<ScopedPath, std::string> check_file_scope(const App& app, std::string_view command,
                                                        const fs::path& path) {
  auto refuse = [&](std::string_view why) {
    return std::unexpected(refusal("fs", command, fmt::format("{} ({})", why, path.string())));
  };
  // System calls stop at a NUL, so such a path would be opened as a shorter one than the one
  // checked.
  if (platform::holds_nul(path.native())) return refuse("the path holds a NUL byte");
  if (!path.is_absolute()) return refuse("the path is not absolute");
  std::vector<std::string> parts;
  for (const auto& c : path.relative_path()) {
    std::string s = c.string();
    if (s.empty() || s == ".") continue;
    // Refused rather than resolved: when "a" is a link, "a/.." means one place by name and another
    // on disk.
    if (s == "..") return refuse("the path holds \"..\"");
    parts.push_back(std::move(s));
  }
  fs::path clean = "/";
  for (const auto& p : parts) clean /= p;
  for (const auto& r : file_scope_roots(app)) {
    // Roots are tried in order and the first that admits the path wins. Application folders come
    // before picked ones, so a path in both is returned with picked false.
    if (!is_below_or_equal(clean, r.root)) continue;
    ScopedPath sp;
    sp.root = r.root;
    sp.picked = r.picked;
    std::size_t depth = components(r.root).size();
    // Root "/d/app" has depth 2, so "/d/app/stores/x.db" leaves below as {stores, x.db}, and
    // stores is then looked up in only. The root itself leaves below empty, which a limited root
    // does not admit.
    sp.below.assign(parts.begin() + static_cast<std::ptrdiff_t>(std::min(depth, parts.size())), parts.end());
    if (!r.only.empty()) {
      if (sp.below.empty()) continue;
      if (std::find(r.only.begin(), r.only.end(), sp.below.front()) == r.only.end()) continue;
    }
    return sp;
  }
  return refuse("the path is outside the allowed folders");
}

bool file_scope_allows(const App& app, const fs::path& path) {
  auto sp = check_file_scope(app, "scope", path);
  if (!sp) return false;
  // The root may itself be reached through links (a picked folder counts as picked); nothing below
  // it may be a link, dangling or not, so that no entry leads out of it.
  std::error_code ec;
  fs::path p = sp->root;
  for (const auto& c : sp->below) {
    p /= c;
    // symlink_status looks at the entry itself instead of following it, so a dangling link is
    // still seen. An entry that does not exist is no link and passes, so a path yet to be created
    // can be allowed.
    if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
  }
  return true;
}

void add_picked_path(const fs::path& path) {
  std::error_code ec;
  // The disk is asked before the lock is taken, so a slow file system does not hold up other users
  // of picked. On an error folder is false and the entry counts as a file.
  bool folder = fs::is_directory(path, ec);
  std::lock_guard lock(picked_mu);
  fs::path p = path.lexically_normal();
  for (const auto& q : picked)
    if (q.path == p) return;
  picked.push_back({p, folder});
}

std::vector<fs::path> picked_paths() {
  std::lock_guard lock(picked_mu);
  std::vector<fs::path> out;
  for (const auto& p : picked) out.push_back(p.path);
  return out;
}

// Normalises first, so "/a/b/../c" is tested as "/a/c" and does not pass as lying below a picked
// "/a/b". The comparison is by name alone; links are not resolved.
bool is_picked(const fs::path& path) {
  fs::path p = path.lexically_normal();
  std::lock_guard lock(picked_mu);
  for (const auto& q : picked) {
    if (q.path == p) return true;
    if (q.folder && is_below_or_equal(p, q.path)) return true;
  }
  return false;
}

void clear_picked_paths() {
  std::lock_guard lock(picked_mu);
  picked.clear();
}

}  // namespace tavlo::shell
