// The opener: web and mail addresses in the system's handlers, downloaded files with their default
// program, and a file shown in the file manager. The program is xdg-open unless the setting
// TAVLO_OPENER_PROGRAM names another.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/folders.hpp"
#include "shell/capabilities.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace fs = std::filesystem;

namespace {

std::string opener_program() { return program_setting("TAVLO_OPENER_PROGRAM", "xdg-open"); }

// Hands the address to the opener and waits for its verdict, so that a failure reaches the page.
std::expected<void, std::string> open_with_system(const std::string& what) {
  // "--" is not understood by xdg-open; a leading "-" is refused instead, so the argument can never
  // be taken for an option.
  if (what.empty() || what.front() == '-') return std::unexpected(fmt::format("cannot open {}", what));
  // Some desktops' openers stay until the program they started ends: after a few seconds without an
  // answer the opening counts as done.
  auto r = run_program_briefly({opener_program(), what}, std::chrono::seconds(5));
  if (!r) return std::unexpected(r.error());
  if (*r && **r != 0) return std::unexpected(fmt::format("the system could not open {} (exit code {})", what, **r));
  return {};
}

// Asks the file manager to show the items (org.freedesktop.FileManager1); false when none answers.
bool show_in_file_manager(const std::vector<std::string>& uris) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return false;
  }
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& u : uris) g_variant_builder_add(&b, "s", u.c_str());
  GVariant* res = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                              "org.freedesktop.FileManager1", "ShowItems",
                                              g_variant_new("(ass)", &b, ""), nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &err);
  bool shown = res != nullptr;
  if (res) g_variant_unref(res);
  g_clear_error(&err);
  g_object_unref(bus);
  return shown;
}

// `text` as a lexical absolute path, or empty when it is not one that may name a file (relative, a
// NUL in it, a ".." among its components).
fs::path lexical(const std::string& text) {
  fs::path p(text);
  if (platform::holds_nul(text) || !p.is_absolute()) return {};
  for (const auto& c : p)
    if (c == "..") return {};
  return p.lexically_normal();
}

// The real path of `text` when it lies strictly below the real Downloads folder (links resolved on
// both sides); none otherwise, and none for what does not exist.
std::optional<fs::path> in_downloads(const std::string& text) {
  fs::path p = lexical(text);
  if (p.empty()) return std::nullopt;
  auto downloads = downloads_folder();
  if (!downloads) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::canonical(*downloads, ec);
  if (ec) return std::nullopt;
  // Lexically first, so that nothing outside is looked up at all.
  fs::path lexical_root = downloads->lexically_normal();
  auto below = [](const fs::path& x, const fs::path& r) {
    auto rel = x.lexically_relative(r);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
  };
  if (!below(p, lexical_root) && !below(p, root)) return std::nullopt;
  fs::path canon = fs::canonical(p, ec);
  if (ec || !below(canon, root)) return std::nullopt;
  return canon;
}

// Whether opening the file would run it: an executable mode, a script or binary signature, or a type
// the desktop starts as a program (launchers, installers, scripts).
bool runs_as_program(const fs::path& file, const struct stat& st) {
  if (st.st_mode & 0111) return true;
  std::string head(4096, '\0');
  {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    ssize_t n = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (head.starts_with("#!") || head.starts_with("\x7f" "ELF") || head.starts_with("MZ")) return true;
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(file.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
  bool program = false;
  for (const char* t : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                        "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload",
                        "application/x-msi", "application/x-java-archive", "application/vnd.appimage",
                        "application/x-perl", "text/x-python", "application/x-ruby", "application/x-csh",
                        "application/x-deb", "application/vnd.debian.binary-package", "application/x-rpm",
                        "application/x-java-jnlp-file"})
    program = program || (type && g_content_type_is_a(type, t));
  g_free(type);
  // Launchers by name too, whatever their content says.
  const auto ext = base::ascii_lower(file.extension().string());
  for (const char* e : {".desktop", ".sh", ".run", ".appimage", ".exe", ".bat", ".cmd", ".com", ".msi", ".jar",
                        ".py", ".pl", ".rb", ".deb", ".rpm", ".jnlp"})
    program = program || ext == e;
  return program;
}

std::string file_uri(const fs::path& p) {
  gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = u ? u : "";
  g_free(u);
  return out;
}

class OpenerSet : public TableSet {
 public:
  OpenerSet() : TableSet("opener") {
    on("open_url", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto url = arg_string("open_url", args_of(req), "url");
      if (!url) return std::unexpected(url.error());
      if (auto s = check_url_scope("opener", "open_url", *url); !s) return std::unexpected(s.error());
      if (auto r = open_with_system(*url); !r) return std::unexpected(r.error());
      return ok();
    }, true);
    on("open_path", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto path = arg_string("open_path", args_of(req), "path");
      if (!path) return std::unexpected(path.error());
      auto outside = [&] {
        return std::unexpected(refusal("opener", "open_path",
                                       fmt::format("the path {} is outside the Downloads folder", *path)));
      };
      // The file must lie in Downloads once every link is resolved.
      auto canon = in_downloads(*path);
      if (!canon) return outside();
      struct stat st {};
      if (::stat(canon->c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return outside();
      if (S_ISREG(st.st_mode) && runs_as_program(*canon, st))
        return std::unexpected(refusal("opener", "open_path", fmt::format("{} is a program, which is not started", *path)));
      if (auto r = open_with_system(canon->string()); !r) return std::unexpected(r.error());
      return ok();
    }, true);
    on("reveal_item_in_dir", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      std::vector<std::string> paths;
      if (auto p = opt_string(a, "path")) paths.push_back(*p);
      if (auto it = a.find("paths"); it != a.end() && it->is_array())
        for (const auto& p : *it)
          if (p.is_string()) paths.push_back(p.get<std::string>());
      if (paths.empty()) return std::unexpected(std::string("reveal_item_in_dir: missing required key path"));
      std::vector<std::string> uris;
      for (const auto& p : paths) {
        // Only what the interface itself may show: saved downloads, the application's folders that
        // the page may read, and what the user picked. Anything else is refused before the file system
        // is asked, so the answer never tells whether it exists.
        bool allowed = in_downloads(p).has_value() || file_scope_allows(app, lexical(p));
        if (!allowed)
          return std::unexpected(refusal("opener", "reveal_item_in_dir",
                                         fmt::format("{} is outside the folders that may be shown", p)));
        std::error_code ec;
        if (!fs::exists(fs::path(p), ec))
          return std::unexpected(fmt::format("reveal_item_in_dir: {} does not exist", p));
        uris.push_back(file_uri(p));
      }
      if (show_in_file_manager(uris)) return ok();
      // No file manager on the bus: open the folder that holds the first item.
      if (auto r = open_with_system(fs::path(paths.front()).parent_path().string()); !r)
        return std::unexpected(r.error());
      return ok();
    }, true);
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_opener_set() { return std::make_unique<OpenerSet>(); }

}  // namespace tavlo::shell::plugins
