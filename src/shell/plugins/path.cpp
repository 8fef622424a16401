// Paths: the folders of the user and of the application, and lexical path operations.
#include <fmt/format.h>

#include "shell/capabilities.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace fs = std::filesystem;

namespace {

// An unset and an empty HOME are treated alike: both give the root folder, so the result is never
// an empty path.
fs::path home_dir() {
  const char* h = std::getenv("HOME");
  return h && *h ? fs::path(h) : fs::path("/");
}

// Takes the variable only when it holds an absolute path; an unset, empty or relative value gives
// the fallback.
fs::path xdg(const char* env, const fs::path& fallback) {
  const char* v = std::getenv(env);
  if (v && *v && fs::path(v).is_absolute()) return v;
  return fallback;
}

std::expected<fs::path, std::string> directory(App& app, const json& dir) {
  // A missing or non-string argument becomes an empty name, which matches no folder below and ends
  // in the error, where dump() shows the value as received.
  std::string d = dir.is_string() ? dir.get<std::string>() : "";
  fs::path h = home_dir();
  if (d == "appData" || d == "appLocalData") return app.app_data_dir();
  if (d == "appConfig") return app_config_folder(app);
  if (d == "appCache") return app_cache_folder(app);
  if (d == "appLog") return app_log_folder(app);
  if (d == "download") return downloads_folder();
  if (d == "home") return h;
  if (d == "temp") return xdg("TMPDIR", "/tmp");
  if (d == "config") return xdg("XDG_CONFIG_HOME", h / ".config");
  if (d == "data" || d == "localData") return xdg("XDG_DATA_HOME", h / ".local" / "share");
  if (d == "cache") return xdg("XDG_CACHE_HOME", h / ".cache");
  if (d == "document") return h / "Documents";
  if (d == "desktop") return h / "Desktop";
  if (d == "picture") return h / "Pictures";
  if (d == "video") return h / "Videos";
  if (d == "audio") return h / "Music";
  return std::unexpected(fmt::format("resolve_directory: unknown folder {}", dir.dump()));
}

// Keeps the order of the list and skips entries that are not strings; a missing or non-array
// "paths" gives an empty list, not an error.
std::vector<std::string> paths_of(const json& a) {
  std::vector<std::string> out;
  auto it = a.find("paths");
  if (it != a.end() && it->is_array())
    for (const auto& p : *it)
      if (p.is_string()) out.push_back(p.get<std::string>());
  return out;
}

// Lexical normal form without a trailing separator ("." for nothing).
std::string normal(const fs::path& p) {
  // Works on the text alone: "a/../b" becomes "b" even where "a" is a symbolic link. The loop
  // below stops at one character so that "/" survives.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

class PathSet : public TableSet {
 public:
  PathSet() : TableSet("path") {
    on("resolve_directory", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto d = directory(app, a.value("directory", json()));
      if (!d) return std::unexpected(d.error());
      fs::path p = *d;
      if (auto rel = opt_string(a, "path"); rel && !rel->empty()) p /= *rel;
      return ok(normal(p));
    });
    on("join", [](App&, const Request& req) {
      fs::path p;
      for (const auto& s : paths_of(args_of(req))) p /= s;
      return ok(normal(p));
    });
    on("resolve", [](App&, const Request& req) {
      fs::path p = fs::current_path();
      // An absolute piece replaces what came before it: from /w, the list "a", "/b", "c" gives
      // /b/c. An empty list gives the working directory.
      for (const auto& s : paths_of(args_of(req))) p /= s;
      return ok(normal(p));
    });
    on("normalize", [](App&, const Request& req) {
      return ok(normal(args_of(req).value("path", std::string())));
    });
    on("dirname", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      fs::path p = normal(args_of(req).value("path", std::string()));
      // The root is its own parent in std::filesystem, so it needs a separate test; a bare name
      // such as "a" fails the first one, while "/a" gives "/".
      if (!p.has_parent_path() || p == p.root_path()) return std::unexpected(std::string("dirname: the path has no parent"));
      return ok(p.parent_path().string());
    });
    on("basename", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      std::string name = fs::path(normal(a.value("path", std::string()))).filename().string();
      if (name.empty() || name == "." || name == "/") return std::unexpected(std::string("basename: the path has no name"));
      // The suffix is compared as given, dot included: "a.txt" with ".txt" gives "a", with "txt"
      // gives "a.". A name equal to the suffix stays whole, so the result is never empty.
      if (auto ext = opt_string(a, "ext"); ext && name.size() > ext->size() && name.ends_with(*ext))
        name.resize(name.size() - ext->size());
      return ok(name);
    });
    on("extname", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      std::string ext = fs::path(args_of(req).value("path", std::string())).extension().string();
      // The extension is empty for "a" or ".bashrc" and "." for "a.", so one length test covers
      // both; "a.tar.gz" gives "gz".
      if (ext.size() < 2) return std::unexpected(std::string("extname: the path has no extension"));
      return ok(ext.substr(1));
    });
    on("is_absolute", [](App&, const Request& req) {
      return ok(fs::path(args_of(req).value("path", std::string())).is_absolute());
    });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_path_set() { return std::make_unique<PathSet>(); }

}  // namespace tavlo::shell::plugins
