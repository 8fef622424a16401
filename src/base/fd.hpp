// An owned file descriptor, writing a whole buffer to one, and reading a whole file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <cstddef>
#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavlo::base {

// Closes its descriptor when it goes; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, again after an interruption or a short write. Safe in a signal
// handler (no allocation). A socket whose peer has gone gives EPIPE without raising SIGPIPE. The
// error is the system's for the write that failed.
// A whole file's bytes, or none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// A whole regular file's bytes, or the system's reason why not; anything else (a FIFO, a folder, a
// device) is refused at once, without waiting on it (EINVAL; EISDIR for a folder).
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path);

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);
inline std::expected<void, std::error_code> write_all(int fd, const void* data, std::size_t size) {
  return write_all(fd, std::string_view(static_cast<const char*>(data), size));
}

}  // namespace tavlo::base
