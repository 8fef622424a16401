#include "main/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>

#include "platform/folders.hpp"

namespace tavlo::core {
namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

std::expected<std::filesystem::path, std::string> downloads_folder() {
  auto dir = platform::downloads_dir();
  if (!dir) return std::unexpected(dir.error());
  // The known folder always exists on other systems; here it may not have been made yet.
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir->string(), os_error(ec.value())));
  return *dir;
}

std::expected<std::filesystem::path, std::string> save_into(const std::filesystem::path& folder,
                                                            const std::string& name, const shell::Bytes& bytes) {
  const auto [stem, extension] = split_extension(name);
  std::filesystem::path path = folder / name;
  int fd = -1;
  for (std::uint64_t n = 1;; ++n) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno != EEXIST) return std::unexpected(os_error(errno));
    path = folder / numbered_name(stem, extension, n);
  }
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, data, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    data += w;
    left -= static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) return std::unexpected(os_error(errno));
  return path;
}

std::expected<std::string, std::string> save_download(cmd::Call& call) {
  auto body = cmd::raw_body(call.request);
  if (!body) return std::unexpected(body.error());
  const std::string requested = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-file-name"));
  auto folder = downloads_folder();
  if (!folder) return std::unexpected(folder.error());
  auto path = save_into(*folder, safe_download_name(requested), **body);
  if (!path) return std::unexpected(path.error());
  return cmd::utf8_lossy(path->string());
}

}  // namespace tavlo::core
