/*
 * Takes a path or an open folder, and bytes or a fill callback, and brings them all down to the
 * one function that works on a folder descriptor and a callback. Names are resolved against that
 * descriptor throughout, so moving the folder midway doesn't split the work between two places.
 * After the temporary file exists, the steps chain through one result: the first failure skips the
 * rest and leads to the cleanup.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/fd.hpp"
#include "platform/folders.hpp"

namespace tavlo::platform {

namespace {

// Call it straight after the failed call, since a later one may overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Shared by all threads, so two writers of the same name in one process get different temporary
// names.
std::atomic<unsigned> temp_counter{0};

// Moves `tmp` to `name` only when no `name` exists: atomically where the file system can, else by a
// hard link (which fails when the name is taken) and the removal of the temporary name.
int rename_no_replace(int dir, const char* tmp, const char* name) {
  if (::renameat2(dir, tmp, dir, name, RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the file system or the kernel lacks the flag. Other errors, EEXIST above
  // all, are real answers and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(dir, tmp, dir, name, 0) != 0) return -1;
  ::unlinkat(dir, tmp, 0);
  return 0;
}

}  // namespace

std::expected<void, std::error_code> replace_file_at(int dir, const std::string& name, const FillFile& fill,
                                                     const ReplaceOptions& options) {
  if (!plain_name(name)) return std::unexpected(std::error_code(EINVAL, std::generic_category()));
  struct stat st {};
  bool exists = false;
  mode_t keep_mode = 0;
  // Looks at the entry itself, not at a link's target, so that a link can be told apart and
  // refused.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(std::error_code(ELOOP, std::generic_category()));
    exists = true;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    keep_mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(last_error());
  }
  // An early answer that saves the writing; the rename decides again, because the name may be
  // taken meanwhile.
  if (exists && options.must_not_exist) return std::unexpected(std::error_code(EEXIST, std::generic_category()));
  if (!exists && options.must_exist) return std::unexpected(std::error_code(ENOENT, std::generic_category()));

  base::UniqueFd file;
  std::string tmp;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    // The cut to 100 bytes leaves room for the pid and counter within the usual 255-byte limit on
    // names. A leftover of an earlier process with the same pid gives EEXIST, and the next round
    // takes a new number.
    tmp = "." + name.substr(0, 100) + "." + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
    file = base::UniqueFd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   options.mode));
    if (!file && errno != EEXIST) return std::unexpected(last_error());
  }
  if (!file) return std::unexpected(std::error_code(EEXIST, std::generic_category()));

  std::expected<void, std::error_code> result;
  // A file that is replaced keeps its mode; a new one gets the asked mode less the umask.
  if (exists && ::fchmod(file.get(), keep_mode) != 0) result = std::unexpected(last_error());
  if (result) result = fill(file.get());
  // Must come before the rename, or a crash could leave the new name pointing at content that
  // never reached the disk.
  if (result && ::fsync(file.get()) != 0) result = std::unexpected(last_error());
  // The descriptor is released first so that it isn't closed twice; close is checked because some
  // file systems report write errors there.
  if (result && ::close(file.release()) != 0) result = std::unexpected(last_error());
  if (result) {
    const int moved = options.must_not_exist ? rename_no_replace(dir, tmp.c_str(), name.c_str())
                                             : ::renameat(dir, tmp.c_str(), dir, name.c_str());
    if (moved != 0) result = std::unexpected(last_error());
  }
  // The error code is already stored in the result, so the cleanup can't overwrite it.
  if (!result) {
    file.reset();
    ::unlinkat(dir, tmp.c_str(), 0);
    return result;
  }
  // The rename itself made durable. It has happened either way, so a failure here changes nothing of it.
  if (base::UniqueFd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) (void)::fsync(folder.get());
  return {};
}

std::expected<void, std::error_code> replace_file_at(int dir, const std::string& name, std::string_view bytes,
                                                     const ReplaceOptions& options) {
  return replace_file_at(
      dir, name,
      [bytes](int fd) -> std::expected<void, std::error_code> {
        if (auto w = base::write_all(fd, bytes.data(), bytes.size()); !w) return std::unexpected(w.error());
        return {};
      },
      options);
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                                  const ReplaceOptions& options) {
  // A bare "notes.txt" has an empty parent, which open would reject, so it becomes ".".
  const auto parent = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  // O_PATH is enough to resolve names against, but such a descriptor can't be synced; that is why
  // the folder is opened again for the sync.
  base::UniqueFd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(last_error());
  return replace_file_at(dir.get(), file.filename().string(), bytes, options);
}

}  // namespace tavlo::platform
