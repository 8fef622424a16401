// One running instance per user: a lock file and a Unix socket in the runtime folder. A second start
// hands its command line (and working folder) to the running instance and ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::platform {

class SingleInstance {
 public:
  // Runs on the listener thread for each later start.
  using Callback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  // Takes the lock named `name` (in `dir`, the runtime folder when empty). When another process holds
  // it, `argv` and `cwd` are handed to it and the result's primary() is false.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> start(
      const std::string& name, const std::vector<std::string>& argv, const std::string& cwd, Callback callback,
      std::filesystem::path dir = {});

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool primary() const { return primary_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance() = default;
  void listen_loop();

  bool primary_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  Callback callback_;
  std::thread thread_;
};

}  // namespace tavlo::platform
