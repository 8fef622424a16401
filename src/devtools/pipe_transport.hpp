// The DevTools transport of our own web view: the browser reads NUL-terminated JSON messages on its fd 3
// and writes them on its fd 4 (--remote-debugging-pipe).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "devtools/client.hpp"

namespace tavlo::devtools {

class PipeTransport : public Transport {
 public:
  // `to_browser`: our write end (the browser's fd 3); `from_browser`: our read end (its fd 4).
  // The transport owns both descriptors.
  PipeTransport(int to_browser, int from_browser);
  ~PipeTransport() override;

  void start(std::function<void(std::string message)> on_message, std::function<void()> on_closed) override;
  std::expected<void, std::string> send(const std::string& message) override;
  // Closes our write end (the browser then exits) and stops the reader.
  void close() override;

 private:
  void read_loop();

  int out_fd_;
  int in_fd_;
  int wake_[2] = {-1, -1};  // wakes the reader when we close
  std::mutex write_mu_;
  std::mutex join_mu_;
  std::thread reader_;
  std::function<void(std::string)> on_message_;
  std::function<void()> on_closed_;
};

}  // namespace tavlo::devtools
