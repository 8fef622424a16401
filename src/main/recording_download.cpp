/*
 * Copies one file between two folders after checking its requested path as text.
 * save_recording_download finds both folders and hands them to copy_recording, which calls
 * recording_path before it touches the disk and then opens folder and file step by step from
 * descriptors. The target is created only once the source is open, so a missing recording leaves
 * no empty download. Errors travel back as text.
 */
#include "main/recording_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "main/downloads.hpp"

namespace tavlo::core {
namespace {

constexpr std::string_view kFolder = "calls/";
constexpr std::size_t kMaxBase = 120;
constexpr std::array<std::string_view, 4> kSuffixes = {".audio.m4a", ".audio.webm", ".mp4", ".webm"};

bool base_char(char c) {
  // With neither "/" nor "." allowed, a base can't name a subfolder or contain "..", and a NUL
  // byte is refused too.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Opens `name` inside the folder `dir` for reading: never through a link, only a regular file.
std::expected<base::UniqueFd, std::string> open_plain_file(int dir, const char* name, const std::string& shown) {
  // O_NOFOLLOW covers only the last part of a path, which is enough for a single file name.
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
  // below then refuses it.
  base::UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: not a recording file", shown));
  return fd;
}

}  // namespace

bool recording_path(std::string_view path) {
  if (!path.starts_with(kFolder)) return false;
  const std::string_view file = path.substr(kFolder.size());
  // A name can end in two suffixes, so a failed base goes on to the next: "x.audio.webm" passes as
  // base "x" with ".audio.webm", though with ".webm" its base "x.audio" fails on the dot.
  for (const auto suffix : kSuffixes) {
    if (!file.ends_with(suffix)) continue;
    const std::string_view base = file.substr(0, file.size() - suffix.size());
    if (base.empty() || base.size() > kMaxBase) continue;
    bool plain = true;
    for (char c : base) plain = plain && base_char(c);
    if (plain) return true;
  }
  return false;
}

std::expected<std::filesystem::path, std::string> copy_recording(const std::filesystem::path& data_dir, std::string_view path,
                                                                 const std::filesystem::path& downloads, std::string_view name) {
  if (!recording_path(path)) return std::unexpected(std::string("not a recording of the calls folder"));
  const std::string shown(path);
  base::UniqueFd data(::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!data) return std::unexpected(fmt::format("{}: {}", data_dir.string(), os_error(errno)));
  // The calls folder itself must be the folder, not a link planted in its place.
  base::UniqueFd calls(::openat(data.get(), "calls", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!calls) return std::unexpected(fmt::format("{}: {}", shown, os_error(errno)));
  const std::string file(path.substr(kFolder.size()));
  auto source = open_plain_file(calls.get(), file.c_str(), shown);
  if (!source) return std::unexpected(source.error());

  auto target = create_free_file(downloads, safe_download_name(std::string(name)));
  if (!target) return std::unexpected(target.error());
  // The error number comes in as an argument because closing and removing may change errno. A
  // failed removal lands in `ec` and does not hide the first error.
  auto fail = [&](int err) -> std::expected<std::filesystem::path, std::string> {
    target->fd.reset();
    std::error_code ec;
    std::filesystem::remove(target->path, ec);
    return std::unexpected(os_error(err));
  };
  std::array<char, 256 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    if (auto w = base::write_all(target->fd.get(), buffer.data(), static_cast<std::size_t>(n)); !w) return fail(w.error().value());
  }
  // Some file systems report a write error only at close, so its result counts. release() gives up
  // the descriptor first, so that it is not closed a second time.
  if (::close(target->fd.release()) != 0) return fail(errno);
  return target->path;
}

std::expected<std::string, std::string> save_recording_download(cmd::Call& call, std::string path, std::string name) {
  auto data = call.app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  auto folder = downloads_folder();
  if (!folder) return std::unexpected(folder.error());
  auto saved = copy_recording(*data, path, *folder, name);
  if (!saved) return std::unexpected(saved.error());
  return cmd::utf8_lossy(saved->string());
}

}  // namespace tavlo::core
