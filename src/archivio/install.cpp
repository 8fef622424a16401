/*
 * Turns the bytes of a package into files of the Archivio tree and swaps a new engine version in.
 * The archive is unpacked entry by entry into a target folder, then the permissions are narrowed
 * to the user alone. For the engine the target is a staging folder, which takes its final name
 * only once the engine program is found in it; the marker naming the current version is written
 * after that, and other versions go last. Nothing here takes the install lock: the caller must
 * hold it for the whole run.
 */
#include "archivio/install.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>

#include "platform/folders.hpp"
#include "archivio/folders.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

// A function-local static gives the process a single lock, built on first use, so all installs
// queue on the same object.
Turns& install_lock() {
  static Turns turns;
  return turns;
}

namespace {

// Judges whole parts between slashes: "a/../b" is refused, while "a..b/c" passes because no part
// equals "..". Empty parts are accepted, so a folder entry such as "bin/" is fine.
bool safe_relative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // `<=` lets a trailing slash end normally: for "bin/" the start becomes 4, the size of the name,
  // the last part is empty and the loop breaks.
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

// On an error, the entries already written stay in `target`; clearing them is left to the caller.
std::expected<void, std::string> unpack_tar_gz(std::string_view bytes, const fs::path& target) {
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entry names are checked below and then placed under the (absolute) target, so libarchive's own
  // absolute-path refusal cannot apply; its link and ".." guards still do.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_UNLINK);
  // libarchive reads straight from this memory without copying it, so `bytes` must stay valid
  // until the loop is done.
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected("unpack: " + std::string(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable"));
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still yields a usable entry, so only worse results end the unpacking.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return std::unexpected("unpack: " + std::string(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable"));
    const char* raw = archive_entry_pathname(entry);
    // A missing name becomes empty, and so does one made only of slashes; safe_relative refuses
    // both, so such entries are skipped.
    std::string name = raw ? raw : "";
    // An absolute entry is placed below the target folder, never at its own place.
    name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
    auto type = archive_entry_filetype(entry);
    // The type alone is not enough: a hard link in a tar can be reported as a regular file, so the
    // link fields are checked too.
    bool wanted = safe_relative(name) && (type == AE_IFREG || type == AE_IFDIR) && !archive_entry_hardlink(entry) &&
                  !archive_entry_symlink(entry);
    if (!wanted) {
      archive_read_data_skip(in.get());
      continue;
    }
    archive_entry_set_pathname(entry, (target / name).c_str());
    // Owners and special bits never come from a package, and what it holds is the user's alone.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0700);
    // Stricter than reading: even a warning from the disk side fails the package.
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected("unpack: " + std::string(archive_error_string(out.get()) ? archive_error_string(out.get()) : name));
    if (type == AE_IFREG) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      while ((rc = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
          return std::unexpected("unpack: " + std::string(archive_error_string(out.get()) ? archive_error_string(out.get()) : name));
      }
      // The loop ends with ARCHIVE_EOF only when the entry's data was read to its end; anything
      // else means damaged or truncated input.
      if (rc != ARCHIVE_EOF)
        return std::unexpected("unpack: " + std::string(archive_error_string(in.get()) ? archive_error_string(in.get()) : name));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected("unpack: " + std::string(archive_error_string(out.get()) ? archive_error_string(out.get()) : name));
  }
  // Folder times and modes that libarchive put off until their contents were written are applied
  // at this close.
  archive_write_close(out.get());
  return {};
}

// Covers what lies below `top`, not `top` itself. It is best effort: a failure on one entry is
// passed over, while an error of the walk itself ends it quietly, as with a folder that does not
// exist.
void keep_private(const fs::path& top) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e;
    // Setting permissions follows links, so without this the change would land on the link's
    // target, possibly outside the tree.
    if (it->is_symlink(e)) continue;
    // A folder gets its owner bits before the walk steps into it. Files are sorted by the owner's
    // execute bit: 0755 becomes 0700, 0644 becomes 0600.
    if (it->is_directory(e)) fs::permissions(it->path(), fs::perms::owner_all, e);
    else if ((it->status(e).permissions() & fs::perms::owner_exec) != fs::perms::none) fs::permissions(it->path(), fs::perms::owner_all, e);
    else fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, e);
  }
}

std::expected<void, std::string> install_engine_package(const fs::path& archivio, const std::string& version,
                                                        std::string_view bytes) {
  std::error_code ec;
  fs::path engines = archivio / "engine";
  fs::path staging = engines / (version + ".part");
  // Clears what an interrupted attempt at the same version left, so its files do not mix with the
  // new ones.
  fs::remove_all(staging, ec);
  ec.clear();
  if (auto made = platform::make_private_folder(engines); !made) return std::unexpected(made.error());
  if (auto made = platform::make_private_folder(staging); !made) return std::unexpected(made.error());
  if (auto u = unpack_tar_gz(bytes, staging); !u) return u;
  keep_private(staging);
  // Up to this check only the staging folder has been filled; a failure so far leaves the
  // installed version and its marker as they were.
  if (!fs::is_regular_file(staging / kEngineProgram, ec))
    return std::unexpected(std::string("il pacchetto del motore è incompleto"));
  fs::path folder = engines / version;
  // A folder cannot be renamed over one that has contents, so an earlier copy of this same version
  // has to go first.
  fs::remove_all(folder, ec);
  ec.clear();
  fs::rename(staging, folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Written whole under another name, then renamed: a reader never sees half a version.
  if (auto w = write_private_file(engines / "current", version); !w) return std::unexpected(w.error());
  // Runs only after the marker names the new version, so a failed marker write keeps the older
  // folders. Leftover ".part" folders go too; plain files such as "current" stay. Errors are
  // ignored, since the new version is already in place.
  for (const auto& e : fs::directory_iterator(engines, ec)) {
    std::error_code ignored;
    if (e.is_directory(ignored) && !e.is_symlink(ignored) && e.path().filename() != version)
      fs::remove_all(e.path(), ignored);
  }
  return {};
}

}  // namespace tavlo::archivio
