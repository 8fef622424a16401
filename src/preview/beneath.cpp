/*
 * Walks folder by folder from an open descriptor to the parent of a named entry, then reads,
 * writes or deletes the entry relative to that parent, so the path is not resolved again between
 * steps. The calls that take a list of names split off the last one, hand the rest to open_beneath
 * and act on the last name themselves. Reading and deleting treat a missing entry as an ordinary
 * result, while writing creates the folders it lacks. Both writers end in replace_at. Failures
 * travel as generic-category codes, so callers can compare their values with errno constants.
 */
#include "preview/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"

namespace tavlo::preview {

namespace {
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// A name the system would read as something else ("..", a NUL that ends it early, a "/") never
// reaches a file call: the callers' checks refuse these already, and this walk does not rely on them.
bool unusable(const std::string& name) { return !platform::plain_name(name); }
std::error_code unusable_name() { return std::error_code(EINVAL, std::generic_category()); }

std::expected<std::string, std::error_code> read_all(int fd) {
  std::string out;
  char buf[16384];
  for (;;) {
    // One read may return less than the buffer holds, so only 0 means the end: a 20000-byte file
    // may come as 16384, then 3616, then 0. A read interrupted by a signal is repeated.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Writes `bytes` to a new temporary file in `dir` and renames it to `name`. Project files are the user's
// own: a new one gets the usual mode less the umask.
std::expected<void, std::error_code> replace_at(int dir, const std::string& name, std::string_view bytes) {
  if (unusable(name)) return std::unexpected(unusable_name());
  platform::ReplaceOptions options;
  options.mode = 0666;
  return platform::replace_file_at(dir, name, bytes, options);
}
}  // namespace

std::string describe(const std::error_code& ec) { return ec.message(); }

std::expected<Fd, std::error_code> open_folder(const std::filesystem::path& dir) {
  Fd f(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!f) return std::unexpected(last_error());
  return f;
}

std::expected<Fd, std::error_code> open_beneath(int base, const Components& names, bool create) {
  // The walk works on a duplicate, so the caller keeps `base` open and `cur` can be replaced at
  // each level. With no names, the duplicate itself is the result.
  Fd cur(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!cur) return std::unexpected(last_error());
  for (const auto& name : names) {
    if (unusable(name)) return std::unexpected(unusable_name());
    int fd = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because another process may create the folder between the failed open
      // and this call. The second open then decides whether the entry really is a folder and not a
      // link.
      if (::mkdirat(cur.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(last_error());
      fd = ::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // Saved first, because the fstatat below may overwrite errno.
      auto ec = last_error();
      // A link where a folder should be is reported as a link, not as "not a folder".
      struct stat st{};
      if (ec.value() == ENOTDIR && ::fstatat(cur.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        ec = std::error_code(ELOOP, std::generic_category());
      return std::unexpected(ec);
    }
    cur = Fd(fd);
  }
  return cur;
}

std::expected<std::optional<std::string>, std::error_code> read_beneath(int base, const Components& names) {
  // No names means `base` itself, which is a folder. The check also protects `end() - 1` and
  // `back()`, which are undefined on an empty vector.
  if (names.empty()) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  Components dirs(names.begin(), names.end() - 1);
  auto dir = open_beneath(base, dirs, false);
  if (!dir) {
    // Only a missing parent counts as a missing file. A link (ELOOP) or a plain file (ENOTDIR) on
    // the way stays an error.
    if (dir.error().value() == ENOENT) return std::optional<std::string>{};
    return std::unexpected(dir.error());
  }
  auto text = read_file_at(dir->get(), names.back());
  if (!text) {
    if (text.error().value() == ENOENT) return std::optional<std::string>{};
    return std::unexpected(text.error());
  }
  return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::error_code> write_beneath(int base, const Components& names, std::string_view bytes) {
  if (names.empty()) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  Components dirs(names.begin(), names.end() - 1);
  auto dir = open_beneath(base, dirs, true);
  if (!dir) return std::unexpected(dir.error());
  return replace_at(dir->get(), names.back(), bytes);
}

std::expected<void, std::error_code> remove_beneath(int base, const Components& names) {
  if (names.empty()) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  Components dirs(names.begin(), names.end() - 1);
  auto dir = open_beneath(base, dirs, false);
  if (!dir) {
    if (dir.error().value() == ENOENT) return {};
    return std::unexpected(dir.error());
  }
  // The name goes straight to fstatat and unlinkat here, without a helper that would check it.
  if (unusable(names.back())) return std::unexpected(unusable_name());
  struct stat st{};
  if (::fstatat(dir->get(), names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(last_error());
  }
  // The lookup above describes the link itself, so a link is refused rather than deleted.
  if (S_ISLNK(st.st_mode)) return std::unexpected(std::error_code(ELOOP, std::generic_category()));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  // A file that someone else deleted after the lookup is gone as wanted, so ENOENT is still
  // success.
  if (::unlinkat(dir->get(), names.back().c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

std::expected<std::vector<std::string>, std::error_code> list_files(Fd dir) {
  DIR* d = ::fdopendir(dir.get());
  if (!d) return std::unexpected(last_error());
  // After a successful fdopendir the stream owns the descriptor and closedir closes it. Releasing
  // earlier would leak it on failure; not releasing would close it twice.
  dir.release();
  std::vector<std::string> out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.emplace_back(n);
  }
  ::closedir(d);
  return out;
}

std::expected<std::string, std::error_code> read_file_at(int dir, const std::string& name) {
  if (unusable(name)) return std::unexpected(unusable_name());
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is then checked on the
  // open descriptor, so the file tested is the one that is read.
  Fd f(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!f) return std::unexpected(last_error());
  struct stat st{};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                                                                    std::generic_category()));
  return read_all(f.get());
}

std::expected<void, std::error_code> write_whole(const std::filesystem::path& file, std::string_view bytes) {
  // A bare name such as "a.json" has an empty parent path, which open would refuse, so the current
  // folder stands in.
  auto dir = open_folder(file.parent_path().empty() ? "." : file.parent_path());
  if (!dir) return std::unexpected(dir.error());
  return replace_at(dir->get(), file.filename().native(), bytes);
}

}  // namespace tavlo::preview
