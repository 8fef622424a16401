/*
 * Owns descriptors and moves whole buffers and files through them. On success write_all has sent
 * every byte, but after an error part of them may already be out. write_all and read_regular_file
 * report errno; read_file only says that it failed.
 */
#include "base/fd.hpp"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavlo::base {

void UniqueFd::reset(int fd) {
  // The second test keeps a reset to the descriptor already held from closing it.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool socket = true;  // until the system says otherwise
  while (left > 0) {
    // On a file or pipe send fails with ENOTSOCK, and the loop stays with write from then on.
    const ssize_t n = socket ? ::send(fd, p, left, MSG_NOSIGNAL) : ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (socket && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    // No progress with bytes left could loop forever, so it counts as an I/O error.
    if (n == 0) return std::unexpected(std::error_code(EIO, std::generic_category()));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path) {
  auto failed = [](int e) { return std::unexpected(std::error_code(e, std::generic_category())); };
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return failed(errno);
  struct stat st {};
  // Asked of the open descriptor, not the path, so the checks below concern the very file that is
  // read.
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(EINVAL);
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace tavlo::base
