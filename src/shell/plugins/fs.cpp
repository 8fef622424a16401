// The file-access command set: files of the application's own folders, reached only through the
// scope of capabilities.hpp. Every path is walked component by component from its scope root with
// O_NOFOLLOW, so neither ".." nor a link can lead out of the folder that the scope allows.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "shell/capabilities.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace fs = std::filesystem;

namespace {

using Fd = base::UniqueFd;

// Takes the number as an argument so that callers can save errno before another call changes it.
// ENOENT gives "No such file or directory (os error 2)".
std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// An open file that the page holds by resource id.
struct OpenFile {
  // Held for the length of a read, write, seek, fstat or ftruncate. These handlers run on a
  // blocking pool, and calls on the same file share one file position.
  std::mutex mu;
  Fd fd;
};

std::expected<fs::path, std::string> base_dir(const App& app, std::string_view base) {
  // Both names lead to the same folder, so a page may use either for the same files.
  if (base == "appData" || base == "appLocalData") return app.app_data_dir();
  if (base == "appConfig") return app_config_folder(app);
  if (base == "appCache") return app_cache_folder(app);
  if (base == "appLog") return app_log_folder(app);
  if (base == "download") return downloads_folder();
  if (base == "home") {
    const char* h = std::getenv("HOME");
    // An unset or empty HOME falls through to the error below, so a relative path is never built
    // from an empty base.
    if (h && *h) return fs::path(h);
  }
  return std::unexpected(fmt::format("unknown base folder {}", base));
}

// Where a command's path points: absolute, or relative to the named base folder.
std::expected<ScopedPath, std::string> scoped(const App& app, std::string_view command, const std::string& path,
                                              const std::optional<std::string>& base) {
  fs::path p(path);
  if (base) {
    auto b = base_dir(app, *base);
    if (!b) return std::unexpected(b.error());
    // With std::filesystem, joining an absolute path replaces the base: "/data" / "a.txt" is
    // "/data/a.txt", but "/data" / "/etc/x" is "/etc/x". The base therefore confines nothing by
    // itself, and the scope check below decides on the joined result.
    p = *b / p;
  }
  if (!p.is_absolute())
    return std::unexpected(refusal("fs", command, fmt::format("the path is not absolute ({})", path)));
  // The ScopedPath that comes back splits the path into an allowed root and the components below
  // it, which is the form open_parent walks.
  return check_file_scope(app, command, p);
}

std::optional<std::string> base_of(const json& args, std::string_view key = "baseDir") {
  // A base beside the path wins over one inside "options". A value that is not a string counts as
  // not given, so the search goes on to the options.
  if (auto b = opt_string(args, key)) return b;
  auto it = args.find("options");
  if (it != args.end() && it->is_object()) return opt_string(*it, key);
  return std::nullopt;
}

const json& options_of(const json& args) {
  // The empty object is static because the function returns a reference. In the other case the
  // reference points into args, so args must outlive the result.
  static const json empty = json::object();
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : empty;
}

std::expected<ScopedPath, std::string> path_arg(const App& app, std::string_view command, const json& args,
                                                std::string_view key = "path",
                                                std::string_view base_key = "baseDir") {
  // The two keys are parameters so that rename and copy_file can read a separate path and base
  // folder for each side.
  auto p = arg_string(command, args, key);
  if (!p) return std::unexpected(p.error());
  return scoped(app, command, *p, base_of(args, base_key));
}

// What the user picked in the open dialog is the user's own (a site folder, a document): the page may
// read it, but writing there would let page script plant files that the native side later runs
// (a site's package.json, its git hooks).
std::expected<void, std::string> writable(const ScopedPath& sp, std::string_view command) {
  // Every handler that changes something by path must pass through this check, either directly or
  // through open_at, open_handle or write_whole.
  if (sp.picked)
    return std::unexpected(refusal("fs", command, fmt::format("{} was picked to be read, not written", sp.full().string())));
  return {};
}

// O_RDONLY is 0 on Linux and cannot be tested as a bit, so a call counts as writing when any flag
// that can change or create a file is set. O_RDONLY | O_DIRECTORY therefore counts as reading.
bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

// The folder that holds the last component, walked from the root without following links.
struct Parent {
  // Opened with O_PATH, so it serves as the starting point of openat, fstatat, mkdirat and the
  // like, but it cannot be read from. Code that lists a folder opens it again with O_RDONLY.
  Fd dir;
  std::string name;  // "." for the root itself
};

// On failure `err`, when given, receives the system's error number (0 when the walk itself refused).
std::expected<Parent, std::string> open_parent(const ScopedPath& sp, bool create_dirs, int* err = nullptr) {
  // Walks from the root, opening each folder relative to the descriptor of the one before, and
  // stops short of the last component. With the root /r and the components a, b and c.txt it opens
  // /r, a and b, then returns b's descriptor with the name "c.txt". Callers act on that pair and
  // must themselves avoid following a link in the last component.
  auto shown = sp.full().string();
  if (err) *err = 0;
  // The scope check refuses these already; the walk itself never hands on a name the system would
  // read differently (a NUL ends a name early, so "..\0" would be "..").
  if (platform::holds_nul(sp.root.native()))
    return std::unexpected(fmt::format("{}: the path holds a NUL byte", shown));
  for (const auto& c : sp.below)
    if (!platform::plain_name(c)) return std::unexpected(fmt::format("{}: the path holds an unusable name", shown));
  // O_PATH needs no read permission on the folder, only the right to pass through, so a folder
  // that cannot be listed can still be walked.
  int rfd = ::open(sp.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rfd < 0 && errno == ENOENT && create_dirs) {
    (void)platform::make_private_folder(sp.root);
    rfd = ::open(sp.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (rfd < 0) {
    if (err) *err = errno;
    return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  }
  Fd dir(rfd);
  // The path is the root itself. The name "." lets callers use the same *at calls as for any other
  // entry, and handlers that must not touch a root test sp.below first.
  if (sp.below.empty()) return Parent{std::move(dir), "."};
  // The bound i + 1 leaves the last component out: it may be a file or may not exist yet, and what
  // should happen to it is the caller's choice.
  for (std::size_t i = 0; i + 1 < sp.below.size(); ++i) {
    const char* comp = sp.below[i].c_str();
    // O_NOFOLLOW covers only the component being opened, which is why the walk goes one name at a
    // time instead of passing the whole path to a single open.
    int nfd = ::openat(dir.get(), comp, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nfd < 0 && errno == ENOENT && create_dirs) {
      // EEXIST is no failure here: something else may have made the folder since the first openat.
      // The second openat then decides, and it still refuses a link put in that place.
      if (::mkdirat(dir.get(), comp, 0700) != 0 && errno != EEXIST) {
        if (err) *err = errno;
        return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
      }
      nfd = ::openat(dir.get(), comp, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (nfd < 0) {
      // Saved first because fstatat below may overwrite errno, and the caller needs the reason of
      // the failed open.
      int e = errno;
      struct stat st {};
      // With O_PATH, O_DIRECTORY and O_NOFOLLOW together, a link fails as "not a directory", which
      // would mislead the reader. Looking at the entry itself gives a clear message. *err stays 0
      // in this case, so exists reports an error instead of taking the path for an absent one.
      if (::fstatat(dir.get(), comp, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return std::unexpected(fmt::format("{}: the path goes through a link, which is not followed", shown));
      if (err) *err = e;
      return std::unexpected(fmt::format("{}: {}", shown, os_error(e)));
    }
    // The next component is looked up from this descriptor and not from a path, so renaming a
    // folder already passed does not redirect the rest of the walk.
    dir = Fd(nfd);
  }
  // The last name has been neither opened nor checked for existence.
  return Parent{std::move(dir), sp.below.back()};
}

std::string link_refusal(const ScopedPath& sp) {
  return fmt::format("{}: the path is a link, which is not followed", sp.full().string());
}

// Opens the file itself (never a link).
std::expected<Fd, std::string> open_at(const ScopedPath& sp, int flags, std::string_view command = "open") {
  // Opening a file never makes missing folders on the way, even with O_CREAT. A page calls mkdir
  // with "recursive" for that.
  constexpr bool create_dirs = false;
  if (writes(flags))
    if (auto w = writable(sp, command); !w) return std::unexpected(w.error());
  auto parent = open_parent(sp, create_dirs);
  if (!parent) return std::unexpected(parent.error());
  // What the application keeps is for the user alone.
  int fd = ::openat(parent->dir.get(), parent->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    // O_NOFOLLOW makes openat fail with ELOOP when the last component is a link, so the code is
    // turned into the plain link message.
    if (err == ELOOP) return std::unexpected(link_refusal(sp));
    return std::unexpected(fmt::format("{}: {}", sp.full().string(), os_error(err)));
  }
  return Fd(fd);
}

// A file the page holds by a handle: `create`, and `open` with `truncate`, never cut a file that holds
// something. What the page then writes arrives a piece at a time, so a failure part way (a full disk)
// would leave the old contents gone and the new ones partial; a file is replaced whole by write_file and
// write_text_file, which write beside it and rename. A new or empty file is opened as asked.
std::expected<Fd, std::string> open_handle(const ScopedPath& sp, int flags, std::string_view command) {
  if (!(flags & O_TRUNC)) return open_at(sp, flags, command);
  // The check has to come before O_TRUNC is removed. A request for reading with truncate is
  // O_RDONLY | O_TRUNC, and without O_TRUNC open_at would see a pure read and let a picked file
  // through.
  if (auto w = writable(sp, command); !w) return std::unexpected(w.error());
  // Opened without O_TRUNC so that the size can be looked at while the contents are still there.
  // Asking the open descriptor also means that the size belongs to the very file that is handed
  // out.
  auto fd = open_at(sp, flags & ~O_TRUNC, command);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(fmt::format("{}: {}", sp.full().string(), os_error(errno)));
  if (st.st_size > 0)
    return std::unexpected(refusal(
        "fs", command,
        fmt::format("{} is not empty, and an open file is never cut: write_file replaces a file whole",
                    sp.full().string())));
  return fd;
}

json stat_json(const struct stat& st) {
  // Whole milliseconds since the epoch: 1 second and 250000000 nanoseconds become 1 * 1000 + 250 =
  // 1250. Anything finer than a millisecond is dropped.
  auto ms = [](const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
  // Shared by stat, lstat and fstat, so the three answer with the same keys. The birth time is
  // null because struct stat has no such field. "readonly" looks only at the write bits of owner,
  // group and others: 0444 & 0222 is 0 and gives true, while 0644 & 0222 is 0200 and gives false.
  // "mode" keeps the file type bits as well, so a regular file with 0644 shows as 0100644, which
  // is 33188.
  return json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", S_ISLNK(st.st_mode)},
              {"size", static_cast<std::uint64_t>(st.st_size)},
              {"mtime", ms(st.st_mtim)},
              {"atime", ms(st.st_atim)},
              {"birthtime", nullptr},
              {"readonly", (st.st_mode & 0222) == 0},
              {"mode", st.st_mode},
              {"uid", st.st_uid},
              {"gid", st.st_gid},
              {"ino", st.st_ino},
              {"dev", st.st_dev},
              {"nlink", st.st_nlink},
              {"rdev", st.st_rdev},
              {"blksize", st.st_blksize},
              {"blocks", st.st_blocks}};
}

std::expected<Bytes, std::string> read_all(int fd, const std::string& shown) {
  struct stat st {};
  Bytes out;
  // The size is only a hint that saves reallocations. The loop reads to the end whatever it says,
  // so a file that grows meanwhile, or one that reports size 0 as those under /proc do, is still
  // read in full.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.insert(out.end(), buf, buf + n);
    else if (n == 0) break;
    else if (errno != EINTR) return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  }
  return out;
}

std::expected<void, std::string> write_all(int fd, const std::uint8_t* data, std::size_t size,
                                           const std::string& shown) {
  // Puts the caller's label in front of the system's message, as the other helpers do. The
  // handle-based write passes the command's name, since it has no path to show.
  if (auto w = base::write_all(fd, data, size); !w)
    return std::unexpected(fmt::format("{}: {}", shown, os_error(w.error().value())));
  return {};
}

// Without options this gives O_WRONLY | O_TRUNC | O_CREAT, which replaces the file or makes it.
// {"append": true, "create": false} gives O_WRONLY | O_APPEND, which needs an existing file.
// O_APPEND and O_TRUNC are never set together, and write_whole picks its way of writing by that.
int write_flags(const json& opts) {
  int flags = O_WRONLY;
  bool append = opts.value("append", false);
  flags |= append ? O_APPEND : O_TRUNC;
  if (opts.value("create", true)) flags |= O_CREAT;
  // O_EXCL has a defined meaning only together with O_CREAT, so createNew sets both, even when
  // "create" is false.
  if (opts.value("createNew", false)) flags |= O_CREAT | O_EXCL;
  return flags;
}

std::string write_failure(const ScopedPath& sp, const std::error_code& ec) {
  // Gives the same wording for a link whether open_at or the replacing write ran into it.
  if (ec.value() == ELOOP) return link_refusal(sp);
  return fmt::format("{}: {}", sp.full().string(), os_error(ec.value()));
}

// A whole file's new content, written as `flags` ask (write_flags). A file that is replaced is written
// beside it and renamed over it, so a failure (a full disk) leaves the old one whole; an append that
// fails is cut back to the length the file had.
std::expected<void, std::string> write_whole(const ScopedPath& sp, int flags, const platform::FillFile& fill,
                                             std::string_view command) {
  if (auto w = writable(sp, command); !w) return std::unexpected(w.error());
  // Walked without making folders, so a write into a missing folder fails here before any content
  // is produced.
  auto parent = open_parent(sp, false);
  if (!parent) return std::unexpected(parent.error());
  // An append works on the file in place, since renaming a new file over it would mean copying the
  // old content first.
  if (flags & O_APPEND) {
    auto fd = open_at(sp, flags, command);
    if (!fd) return std::unexpected(fd.error());
    struct stat st {};
    // The length must be taken before fill runs, because it is the point to which a failed append
    // is cut back. If a file of 100 bytes fails after 30 new ones, it returns to 100.
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(write_failure(sp, std::error_code(errno, std::generic_category())));
    if (auto w = fill(fd->get()); !w) {
      (void)::ftruncate(fd->get(), st.st_size);
      return std::unexpected(write_failure(sp, w.error()));
    }
    return {};
  }
  platform::ReplaceOptions options;
  // O_CREAT and O_EXCL have no open call to act on here, so they become options of the
  // replacement. Without "create" the file must already be there, and with "createNew" it must not
  // be.
  options.must_exist = !(flags & O_CREAT);
  options.must_not_exist = (flags & O_EXCL) != 0;
  // fill writes the new content through the descriptor it is given. The folder is passed as the
  // descriptor from the walk, so the path is not looked up a second time.
  if (auto r = platform::replace_file_at(parent->dir.get(), parent->name, fill, options); !r)
    return std::unexpected(write_failure(sp, r.error()));
  return {};
}

platform::FillFile bytes_filler(std::string_view bytes) {
  // The lambda keeps only a view of the bytes, so their owner must live until write_whole returns.
  // Both users call it in the same statement, while the request's body or the contents string is
  // still in scope.
  return [bytes](int fd) -> std::expected<void, std::error_code> {
    if (auto w = base::write_all(fd, bytes); !w) return std::unexpected(w.error());
    return {};
  };
}

int open_flags(const json& opts) {
  // Unlike write_flags, each option here is false by default, so an open without options neither
  // creates nor changes anything.
  bool read = opts.value("read", false), write = opts.value("write", false), append = opts.value("append", false);
  bool truncate = opts.value("truncate", false), create = opts.value("create", false);
  bool create_new = opts.value("createNew", false);
  // With none of the three access modes chosen, the file is opened for reading. "create" or
  // "truncate" alone does not ask for write access.
  if (!read && !write && !append) read = true;
  // "append" implies writing: read with append gives O_RDWR | O_APPEND, and append alone gives
  // O_WRONLY | O_APPEND.
  int flags = (read && (write || append)) ? O_RDWR : (write || append) ? O_WRONLY : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (truncate) flags |= O_TRUNC;
  if (create) flags |= O_CREAT;
  if (create_new) flags |= O_CREAT | O_EXCL;
  return flags;
}

// Removes the entry `name` of `dir` and, for a folder, everything below it, never following a link.
std::expected<void, std::string> remove_tree(int dir, const std::string& name, const std::string& shown) {
  struct stat st {};
  // Looks at the entry itself. A link to a folder therefore does not count as a folder: it is
  // unlinked like a file further down, and what it points to stays.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW is needed although the entry was just seen to be a folder, since it could be
    // replaced by a link between the two calls.
    int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
    DIR* d = ::fdopendir(sub);
    if (!d) {
      ::close(sub);
      return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
    }
    // All names are collected before anything is removed, because changing a folder while readdir
    // goes through it leaves open which entries are still returned.
    std::vector<std::string> names;
    while (auto* e = ::readdir(d)) {
      std::string n = e->d_name;
      // Without this test the recursion would enter the folder itself again through "." and its
      // parent through "..".
      if (n != "." && n != "..") names.push_back(n);
    }
    // Starts as success and keeps the first failure, so that closedir runs before the return in
    // either case. What was removed before the failure stays removed, and the folder itself is
    // kept. The message shows the path of the original request, not the entry that failed.
    std::expected<void, std::string> result;
    for (const auto& n : names)
      if (auto r = remove_tree(::dirfd(d), n, shown); !r) {
        result = r;
        break;
      }
    ::closedir(d);
    if (!result) return result;
    // Works only once the folder is empty. An entry added after the names were collected makes it
    // fail, and the folder stays.
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
      return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
    return {};
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0) return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  return {};
}

std::expected<std::shared_ptr<OpenFile>, std::string> file_of(const Request& req, std::string_view command,
                                                              std::uint64_t rid) {
  // The lookup takes the window as well as the number, so a handle works only in the window that
  // opened it. The returned shared_ptr keeps the OpenFile alive for the whole handler, even if the
  // page closes the resource on another thread meanwhile.
  auto f = Resources::instance().get<OpenFile>(req.window, rid);
  if (!f) return std::unexpected(fmt::format("{}: no open file with the resource id {}", command, rid));
  return f;
}

std::expected<std::uint64_t, std::string> rid_of(const Request& req, std::string_view command) {
  // A raw request carries bytes as its body and has no room there for arguments, so the resource
  // id comes in a header. In other requests it is the argument "rid".
  if (req.is_raw()) {
    const std::string* h = req.header("x-rid");
    if (!h) return std::unexpected(fmt::format("{}: missing header x-rid", command));
    try {
      std::size_t used = 0;
      auto v = std::stoull(*h, &used);
      // std::stoull stops at the first character that is no digit: "12abc" gives 12 with used = 2,
      // while the header has 5 characters. Comparing the two refuses such a value. The throw lands
      // in the same catch as an empty or too large number.
      if (used != h->size()) throw std::invalid_argument("rid");
      return v;
    } catch (...) {
      return std::unexpected(fmt::format("{}: invalid header x-rid", command));
    }
  }
  return arg_u64(command, args_of(req), "rid");
}

std::uint64_t add_file(const Request& req, Fd fd) {
  auto f = std::make_shared<OpenFile>();
  // From here the file stays open beyond the command, until its resource is let go.
  f->fd = std::move(fd);
  return Resources::instance().add_typed(req.window, f);
}

// Parameters of a raw write_file request: x-path (percent-encoded), x-base-dir, x-options (percent-encoded JSON).
std::expected<std::pair<ScopedPath, json>, std::string> raw_write_target(const App& app, const Request& req) {
  // Headers hold what the body cannot, as it is the file's content. The path and the options are
  // percent-decoded, while the base folder's name is taken as it comes.
  const std::string* p = req.header("x-path");
  if (!p) return std::unexpected(std::string("write_file: missing header x-path"));
  std::optional<std::string> base;
  if (const std::string* b = req.header("x-base-dir")) base = *b;
  json opts = json::object();
  if (const std::string* o = req.header("x-options")) {
    // The last argument turns exceptions off, so bad JSON gives a discarded value. That is no
    // object, and the test below refuses it together with valid JSON of another type, such as a
    // list.
    opts = json::parse(percent_decode(*o), nullptr, false);
    if (!opts.is_object()) return std::unexpected(std::string("write_file: invalid header x-options"));
  }
  // The scope refusal names write_file even when write_text_file sent the raw request, since both
  // come through here.
  auto sp = scoped(app, "write_file", percent_decode(*p), base);
  if (!sp) return std::unexpected(sp.error());
  return std::pair{*sp, opts};
}

// A raw write request: the body's bytes into the file its headers name.
std::expected<Reply, std::string> write_raw(const App& app, const Request& req, std::string_view command) {
  auto target = raw_write_target(app, req);
  if (!target) return std::unexpected(target.error());
  auto& [sp, opts] = *target;
  // The body is there only for raw requests, so callers must test is_raw() first, as both handlers
  // do.
  const Bytes& body = *req.raw_body();
  // A view and not a copy: the body stays in the request, which outlives the write below.
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  if (auto w = write_whole(sp, write_flags(opts), bytes_filler(bytes), command); !w) return std::unexpected(w.error());
  return ok();
}

// The length of a truncate request: `len`, 0 when absent or null.
std::expected<std::uint64_t, std::string> truncate_len(const json& a) {
  // An explicit null counts as absent and cuts the file to nothing. Any other value must pass
  // arg_u64, so a value of the wrong type is an error and never silently becomes 0.
  if (!a.contains("len") || a["len"].is_null()) return 0;
  return arg_u64("truncate", a, "len");
}

class FsSet : public TableSet {
 public:
  FsSet() : TableSet("fs") {
    auto read_cmd = [](std::string command) {
      // The command's name is captured by value because the handler runs long after this
      // constructor has returned. Both read commands share the code and differ only in the name
      // their messages show.
      return [command](App& app, const Request& req) -> std::expected<Reply, std::string> {
        auto sp = path_arg(app, command, args_of(req));
        if (!sp) return std::unexpected(sp.error());
        auto fd = open_at(*sp, O_RDONLY);
        if (!fd) return std::unexpected(fd.error());
        auto bytes = read_all(fd->get(), sp->full().string());
        if (!bytes) return std::unexpected(bytes.error());
        return Reply::raw(std::move(*bytes));
      };
    };
    on("read_file", read_cmd("read_file"), true);
    // Text comes back as raw bytes too: the page decodes it as UTF-8 without a copy through JSON.
    on("read_text_file", read_cmd("read_text_file"), true);
    on("write_file", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      // There is no JSON form of this command. Content sent as an ordinary argument belongs to
      // write_text_file.
      if (!req.is_raw()) return std::unexpected(std::string("write_file: expected the file's bytes"));
      return write_raw(app, req, "write_file");
    }, true);
    on("write_text_file", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      // Text may come as a raw body too, and then the path and options are read from the headers.
      // Otherwise all of them are ordinary arguments.
      if (req.is_raw()) return write_raw(app, req, "write_text_file");
      const json& a = args_of(req);
      auto sp = path_arg(app, "write_text_file", a);
      if (!sp) return std::unexpected(sp.error());
      auto contents = arg_string("write_text_file", a, "contents");
      if (!contents) return std::unexpected(contents.error());
      if (auto w = write_whole(*sp, write_flags(options_of(a)), bytes_filler(*contents), "write_text_file"); !w)
        return std::unexpected(w.error());
      return ok();
    }, true);
    on("exists", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto sp = path_arg(app, "exists", args_of(req));
      if (!sp) return std::unexpected(sp.error());
      // Only "not found" means absent: any other failure (no access, a link on the way, too many open
      // files) is an error, so that the settings store never takes an unreadable file for a missing one.
      int walk_err = 0;
      auto parent = open_parent(*sp, false, &walk_err);
      if (!parent) {
        // ENOENT means that a folder on the way is missing, ENOTDIR that a file stands where a
        // folder is needed. In both cases nothing can exist at the path. A link on the way leaves
        // walk_err at 0 and goes on to the error.
        if (walk_err == ENOENT || walk_err == ENOTDIR) return ok(false);
        return std::unexpected(parent.error());
      }
      struct stat st {};
      // The entry itself is looked at, so a link counts as existing even when its target is gone.
      if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return ok(true);
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) return ok(false);
      return std::unexpected(fmt::format("{}: {}", sp->full().string(), os_error(err)));
    }, true);
    auto stat_cmd = [](std::string command, bool follow) {
      // Only "stat" passes follow = true. For a link, "lstat" describes the link itself and "stat"
      // refuses, while for everything else the two give the same answer.
      return [command, follow](App& app, const Request& req) -> std::expected<Reply, std::string> {
        auto sp = path_arg(app, command, args_of(req));
        if (!sp) return std::unexpected(sp.error());
        auto parent = open_parent(*sp, false);
        if (!parent) return std::unexpected(parent.error());
        struct stat st {};
        if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
          return std::unexpected(fmt::format("{}: {}", sp->full().string(), os_error(errno)));
        // stat would follow a link; links are never followed, so it refuses instead.
        if (follow && S_ISLNK(st.st_mode)) return std::unexpected(link_refusal(*sp));
        return ok(stat_json(st));
      };
    };
    on("stat", stat_cmd("stat", true), true);
    on("lstat", stat_cmd("lstat", false), true);
    on("mkdir", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto sp = path_arg(app, "mkdir", a);
      if (!sp) return std::unexpected(sp.error());
      if (auto w = writable(*sp, "mkdir"); !w) return std::unexpected(w.error());
      bool recursive = options_of(a).value("recursive", false);
      // With "recursive" the walk makes the missing folders on the way, and a missing root too.
      // The last folder is left to mkdirat below, so it alone gets the requested mode.
      auto parent = open_parent(*sp, recursive);
      if (!parent) return std::unexpected(parent.error());
      // The application's folders are for the user alone, whatever mode the page asks for.
      mode_t mode = static_cast<mode_t>(options_of(a).value("mode", 0700));
      // The mask keeps the owner's bits only. JSON has no octal numbers, so a page asks for 0755
      // with 493, and 0755 & 0700 leaves 0700.
      if (::mkdirat(parent->dir.get(), parent->name.c_str(), mode & 0700) != 0) {
        int err = errno;
        struct stat st {};
        // A recursive mkdir succeeds when the folder is already there, but not when a file or a
        // link has the name. This also covers a root: its name is ".", for which mkdirat reports
        // EEXIST. Without "recursive" an existing folder is an error.
        if (recursive && err == EEXIST &&
            ::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          return ok();
        return std::unexpected(fmt::format("{}: {}", sp->full().string(), os_error(err)));
      }
      return ok();
    }, true);
    on("read_dir", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto sp = path_arg(app, "read_dir", args_of(req));
      if (!sp) return std::unexpected(sp.error());
      auto fd = open_at(*sp, O_RDONLY | O_DIRECTORY);
      if (!fd) return std::unexpected(fd.error());
      // fdopendir takes over the descriptor on success, and closedir then closes it. The Fd must
      // give it up first, or it would be closed twice. If fdopendir fails, the number still
      // belongs to this code and is closed by hand.
      int raw = fd->release();
      DIR* d = ::fdopendir(raw);
      if (!d) {
        // Saved because close may change errno before the message is built.
        int err = errno;
        ::close(raw);
        return std::unexpected(fmt::format("{}: {}", sp->full().string(), os_error(err)));
      }
      json out = json::array();
      while (auto* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        // An entry can vanish between readdir and this call. It is still listed, but with all
        // three kinds false. A link is reported as a link, whatever it points to.
        bool have = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        out.push_back({{"name", n},
                       {"isDirectory", have && S_ISDIR(st.st_mode)},
                       {"isFile", have && S_ISREG(st.st_mode)},
                       {"isSymlink", have && S_ISLNK(st.st_mode)}});
      }
      ::closedir(d);
      return ok(std::move(out));
    }, true);
    on("remove", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto sp = path_arg(app, "remove", a);
      if (!sp) return std::unexpected(sp.error());
      if (auto w = writable(*sp, "remove"); !w) return std::unexpected(w.error());
      // For a root, open_parent would return the name ".", and a recursive removal would start
      // emptying the folder before failing on the folder itself. The test therefore comes before
      // the walk.
      if (sp->below.empty())
        return std::unexpected(refusal("fs", "remove", "an allowed folder itself cannot be removed"));
      auto parent = open_parent(*sp, false);
      if (!parent) return std::unexpected(parent.error());
      std::string shown = sp->full().string();
      // Without "recursive" the code below removes a single entry, and a folder only when it is
      // empty.
      if (options_of(a).value("recursive", false)) {
        if (auto r = remove_tree(parent->dir.get(), parent->name, shown); !r) return std::unexpected(r.error());
        return ok();
      }
      struct stat st {};
      if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
      // unlinkat needs AT_REMOVEDIR for a folder and refuses it for anything else, so the type is
      // read first. A link is no folder here and is removed itself.
      if (::unlinkat(parent->dir.get(), parent->name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
        return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
      return ok();
    }, true);
    on("rename", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto from = path_arg(app, "rename", a, "oldPath", "oldPathBaseDir");
      if (!from) return std::unexpected(from.error());
      auto to = path_arg(app, "rename", a, "newPath", "newPathBaseDir");
      if (!to) return std::unexpected(to.error());
      // Both ends must be writable, since a rename takes the entry out of one folder and puts it
      // into another.
      if (auto w = writable(*from, "rename"); !w) return std::unexpected(w.error());
      if (auto w = writable(*to, "rename"); !w) return std::unexpected(w.error());
      if (from->below.empty() || to->below.empty())
        return std::unexpected(refusal("fs", "rename", "an allowed folder itself cannot be renamed"));
      auto pf = open_parent(*from, false);
      if (!pf) return std::unexpected(pf.error());
      auto pt = open_parent(*to, false);
      if (!pt) return std::unexpected(pt.error());
      // renameat replaces an existing file at the new name without asking. It does not copy, so a
      // move to another file system fails with EXDEV. A link is moved as a link.
      if (::renameat(pf->dir.get(), pf->name.c_str(), pt->dir.get(), pt->name.c_str()) != 0)
        return std::unexpected(fmt::format("{} -> {}: {}", from->full().string(), to->full().string(), os_error(errno)));
      return ok();
    }, true);
    on("copy_file", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto from = path_arg(app, "copy_file", a, "fromPath", "fromPathBaseDir");
      if (!from) return std::unexpected(from.error());
      auto to = path_arg(app, "copy_file", a, "toPath", "toPathBaseDir");
      if (!to) return std::unexpected(to.error());
      // Opened for reading only, so a file that the user picked may be the source. The destination
      // is checked by write_whole and may not be a picked one.
      auto in = open_at(*from, O_RDONLY);
      if (!in) return std::unexpected(in.error());
      // A read failure is the source's, told apart from the destination's own failures.
      std::string read_failure;
      // Used as the fill of write_whole: it pumps the source in pieces of 64 KiB into the
      // descriptor it is given, so the size of the file does not decide how much memory is needed.
      auto copy = [&](int out) -> std::expected<void, std::error_code> {
        std::uint8_t buf[65536];
        for (;;) {
          ssize_t n = ::read(in->get(), buf, sizeof buf);
          if (n == 0) return {};
          if (n < 0) {
            if (errno == EINTR) continue;
            read_failure = fmt::format("{}: {}", from->full().string(), os_error(errno));
            return std::unexpected(std::error_code(errno, std::generic_category()));
          }
          if (auto w = base::write_all(out, buf, static_cast<std::size_t>(n)); !w) return std::unexpected(w.error());
        }
      };
      auto w = write_whole(*to, O_WRONLY | O_CREAT | O_TRUNC, copy, "copy_file");
      // Must come before the test of w. A failed read also makes write_whole fail, and its message
      // would blame the destination's path.
      if (!read_failure.empty()) return std::unexpected(read_failure);
      if (!w) return std::unexpected(w.error());
      return ok();
    }, true);
    on("truncate", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto sp = path_arg(app, "truncate", a);
      if (!sp) return std::unexpected(sp.error());
      auto len = truncate_len(a);
      if (!len) return std::unexpected(len.error());
      // Opened without O_CREAT, so a missing file is an error and is not made. The command's name
      // is passed on for the refusal of a picked file.
      auto fd = open_at(*sp, O_WRONLY, "truncate");
      if (!fd) return std::unexpected(fd.error());
      // A length beyond the present end extends the file with zero bytes.
      if (::ftruncate(fd->get(), static_cast<off_t>(*len)) != 0)
        return std::unexpected(fmt::format("{}: {}", sp->full().string(), os_error(errno)));
      return ok();
    }, true);
    on("create", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto sp = path_arg(app, "create", args_of(req));
      if (!sp) return std::unexpected(sp.error());
      // Read and write access, so the page can read back what it wrote through the same id. An
      // existing file is accepted only when it is empty, as open_handle decides.
      auto fd = open_handle(*sp, O_RDWR | O_CREAT | O_TRUNC, "create");
      if (!fd) return std::unexpected(fd.error());
      return ok(add_file(req, std::move(*fd)));
    }, true);
    on("open", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto sp = path_arg(app, "open", a);
      if (!sp) return std::unexpected(sp.error());
      auto fd = open_handle(*sp, open_flags(options_of(a)), "open");
      if (!fd) return std::unexpected(fd.error());
      return ok(add_file(req, std::move(*fd)));
    }, true);
    on("read", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto rid = rid_of(req, "read");
      if (!rid) return std::unexpected(rid.error());
      auto len = arg_u64("read", args_of(req), "len");
      if (!len) return std::unexpected(len.error());
      auto f = file_of(req, "read", *rid);
      if (!f) return std::unexpected(f.error());
      // Held through the whole loop, since each read moves the position that all calls on this
      // handle share. Two reads at once would otherwise get mixed pieces.
      std::lock_guard lock((*f)->mu);
      // The page chooses the length, so one call allocates at most 64 MiB (64 << 20 = 67108864
      // bytes). A request for 100 MiB gets at most that much, and the page calls again for the
      // rest.
      Bytes out(std::min<std::uint64_t>(*len, 64ull << 20));
      std::size_t got = 0;
      while (got < out.size()) {
        ssize_t n = ::read((*f)->fd.get(), out.data() + got, out.size() - got);
        // The end of the file. A read there returns an empty body and no error, which tells the
        // page that it is done.
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(fmt::format("read: {}", os_error(errno)));
        }
        got += static_cast<std::size_t>(n);
      }
      // Cuts off the zero bytes of the unfilled part, so the reply has exactly the bytes that were
      // read.
      out.resize(got);
      return Reply::raw(std::move(out));
    }, true);
    on("write", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      if (!req.is_raw()) return std::unexpected(std::string("write: expected the file's bytes"));
      auto rid = rid_of(req, "write");
      if (!rid) return std::unexpected(rid.error());
      auto f = file_of(req, "write", *rid);
      if (!f) return std::unexpected(f.error());
      std::lock_guard lock((*f)->mu);
      const Bytes& body = *req.raw_body();
      // Writes at the handle's present position, or at the end for a file opened with append. It
      // either writes the whole body or fails, so the number returned below is the body's full
      // size.
      if (auto w = write_all((*f)->fd.get(), body.data(), body.size(), "write"); !w) return std::unexpected(w.error());
      return ok(body.size());
    }, true);
    on("seek", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto rid = rid_of(req, "seek");
      if (!rid) return std::unexpected(rid.error());
      auto offset = arg_i64("seek", a, "offset");
      if (!offset) return std::unexpected(offset.error());
      // Counted from the start unless the page says otherwise. The origin may come as a number (1
      // current, 2 end) or as a word ("current", "end"), and any other value also means the start.
      int whence = SEEK_SET;
      if (auto it = a.find("whence"); it != a.end()) {
        if (it->is_number_integer()) {
          int w = it->get<int>();
          whence = w == 1 ? SEEK_CUR : w == 2 ? SEEK_END : SEEK_SET;
        } else if (it->is_string()) {
          auto w = it->get<std::string>();
          whence = w == "current" ? SEEK_CUR : w == "end" ? SEEK_END : SEEK_SET;
        }
      }
      auto f = file_of(req, "seek", *rid);
      if (!f) return std::unexpected(f.error());
      std::lock_guard lock((*f)->mu);
      off_t pos = ::lseek((*f)->fd.get(), static_cast<off_t>(*offset), whence);
      // lseek refuses a position before the start of the file. Moving past the end is allowed and
      // does not change the size by itself.
      if (pos < 0) return std::unexpected(fmt::format("seek: {}", os_error(errno)));
      // The new position counts from the start whatever the origin was, so an offset of 0 from the
      // end gives the file's size.
      return ok(static_cast<std::uint64_t>(pos));
    }, true);
    on("fstat", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto rid = rid_of(req, "fstat");
      if (!rid) return std::unexpected(rid.error());
      auto f = file_of(req, "fstat", *rid);
      if (!f) return std::unexpected(f.error());
      std::lock_guard lock((*f)->mu);
      struct stat st {};
      // Asks the open descriptor, so the answer is about the file the page holds, even if its name
      // has since been renamed or removed.
      if (::fstat((*f)->fd.get(), &st) != 0) return std::unexpected(fmt::format("fstat: {}", os_error(errno)));
      return ok(stat_json(st));
    }, true);
    on("ftruncate", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      auto rid = rid_of(req, "ftruncate");
      if (!rid) return std::unexpected(rid.error());
      auto len = truncate_len(a);
      if (!len) return std::unexpected(len.error());
      auto f = file_of(req, "ftruncate", *rid);
      if (!f) return std::unexpected(f.error());
      std::lock_guard lock((*f)->mu);
      // The position does not move. After a cut below it, the next write without append lands
      // beyond the new end and leaves a gap that reads as zeros.
      if (::ftruncate((*f)->fd.get(), static_cast<off_t>(*len)) != 0)
        return std::unexpected(fmt::format("ftruncate: {}", os_error(errno)));
      return ok();
    }, true);
  }
};

// Closes what the page holds by resource id (open files, HTTP requests and responses).
class ResourcesSet : public TableSet {
 public:
  ResourcesSet() : TableSet("resources") {
    on("close", [](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto rid = arg_u64("close", args_of(req), "rid");
      if (!rid) return std::unexpected(rid.error());
      // A resource of another window gets the same answer as a number that does not exist. Unlike
      // unlisten, closing an unknown id is an error.
      if (!Resources::instance().close(req.window, *rid))
        return std::unexpected(fmt::format("close: no resource with the id {}", *rid));
      return ok();
    });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_fs_set() { return std::make_unique<FsSet>(); }
std::unique_ptr<CommandSet> make_resources_set() { return std::make_unique<ResourcesSet>(); }

}  // namespace tavlo::shell::plugins
