// The opener: web and mail addresses in the system's handlers, downloaded files with their default
// program, and a file shown in the file manager. The program is xdg-open unless the setting
// TAVLO_OPENER_PROGRAM names another.
#include <gio/gio.h>

#include <fmt/format.h>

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
      // The file must lie in Downloads once every link is resolved.
      auto downloads = downloads_folder();
      if (!downloads) return std::unexpected(downloads.error());
      std::error_code ec;
      fs::path canon = fs::weakly_canonical(fs::path(*path), ec);
      fs::path root = fs::weakly_canonical(*downloads, ec);
      auto rel = canon.lexically_relative(root);
      if (!fs::path(*path).is_absolute() || ec || rel.empty() || rel == "." || *rel.begin() == "..")
        return std::unexpected(refusal("opener", "open_path",
                                       fmt::format("the path {} is outside the Downloads folder", *path)));
      if (auto r = open_with_system(canon.string()); !r) return std::unexpected(r.error());
      return ok();
    }, true);
    on("reveal_item_in_dir", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      std::vector<std::string> paths;
      if (auto p = opt_string(a, "path")) paths.push_back(*p);
      if (auto it = a.find("paths"); it != a.end() && it->is_array())
        for (const auto& p : *it)
          if (p.is_string()) paths.push_back(p.get<std::string>());
      if (paths.empty()) return std::unexpected(std::string("reveal_item_in_dir: missing required key path"));
      std::vector<std::string> uris;
      for (const auto& p : paths) {
        std::error_code ec;
        if (!fs::path(p).is_absolute() || !fs::exists(fs::path(p), ec))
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
