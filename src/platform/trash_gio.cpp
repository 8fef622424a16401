/*
 * Puts a path into the wastebasket through one blocking GIO call and turns a GError into an error
 * string.
 */
#include "platform/trash.hpp"

#include <gio/gio.h>

#include <memory>

namespace tavlo::platform {

namespace {
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
}  // namespace

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw)) return {};
  // The caller owns the GError, so its message is copied into the result before this pointer frees
  // it.
  std::unique_ptr<GError, GErrorFree> error(raw);
  return std::unexpected(std::string(error ? error->message : "unknown error"));
}

}  // namespace tavlo::platform
