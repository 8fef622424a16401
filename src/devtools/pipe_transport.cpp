/*
 * Carries NUL-terminated messages over two pipe descriptors. Senders write on their own threads
 * under a mutex, while one reader thread polls the incoming pipe, cuts the bytes into messages and
 * runs the callbacks. A third, internal pipe lets close() interrupt that poll.
 */
#include "devtools/pipe_transport.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fd.hpp"

namespace tavlo::devtools {

PipeTransport::PipeTransport(int to_browser, int from_browser) : out_fd_(to_browser), in_fd_(from_browser) {
  // Without a wake pipe the reader polls the incoming descriptor alone and stops only when that
  // ends or fails.
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

PipeTransport::~PipeTransport() {
  close();
  if (reader_.joinable()) reader_.detach();  // only when destroyed from its own callback
  // Closed only after close() has dealt with the reader, which polls and reads this descriptor.
  if (in_fd_ >= 0) ::close(in_fd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void PipeTransport::start(std::function<void(std::string)> on_message, std::function<void()> on_closed) {
  on_message_ = std::move(on_message);
  on_closed_ = std::move(on_closed);
  reader_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "cdp-pipe");
    read_loop();
  });
}

std::expected<void, std::string> PipeTransport::send(const std::string& message) {
  std::lock_guard lock(write_mu_);
  if (out_fd_ < 0) return std::unexpected(std::string("the connection is closed"));
  // One message and its terminator; a partial write is continued, never interleaved.
  auto written = base::write_all(out_fd_, message);
  // The explicit length matters: built from the literal alone, the view would be empty and no
  // terminator would be sent.
  if (written) written = base::write_all(out_fd_, std::string_view("\0", 1));
  if (!written) return std::unexpected(fmt::format("writing to the browser failed: {}", written.error().message()));
  return {};
}

void PipeTransport::close() {
  {
    std::lock_guard lock(write_mu_);
    if (out_fd_ >= 0) {
      ::close(out_fd_);
      out_fd_ = -1;
    }
  }
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto r = ::write(wake_[1], &c, 1);
  }
  // Joined here (not on the reader itself) so that no callback runs once close() returned.
  std::lock_guard lock(join_mu_);
  // join_mu_ makes simultaneous closers take turns; the later one finds the thread no longer
  // joinable.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

// Messages may span reads. If one read brings "ab", NUL, "cd", then "ab" is delivered and "cd"
// kept; a next read of "e", NUL delivers "cde".
void PipeTransport::read_loop() {
  std::string buffer;
  std::string pending;
  buffer.resize(1 << 20);
  for (;;) {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the data, so a close wins over input still waiting in the pipe.
    if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t r = ::read(in_fd_, buffer.data(), buffer.size());
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (r == 0) break;
    std::size_t start = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(r); ++i) {
      if (buffer[i] != '\0') continue;
      if (pending.empty()) {
        on_message_(std::string(buffer.data() + start, i - start));
      } else {
        pending.append(buffer.data() + start, i - start);
        on_message_(std::move(pending));
        // A moved-from string has unspecified content, so it is emptied before the next message
        // collects in it.
        pending.clear();
      }
      start = i + 1;
    }
    pending.append(buffer.data() + start, static_cast<std::size_t>(r) - start);
  }
  if (on_closed_) on_closed_();
}

}  // namespace tavlo::devtools
