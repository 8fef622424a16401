// Small helpers of the tests around child processes, header-only so that any test can use them.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::test {

// The pids listed in a file, one per line.
inline std::vector<int> pids_in(const std::filesystem::path& file) {
  std::vector<int> pids;
  std::ifstream in(file);
  int pid;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

// Whether a process runs. A zombie still has a /proc entry; it counts as gone, since it runs no more.
inline bool running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return false;
  std::string all((std::istreambuf_iterator<char>(in)), {});
  auto paren = all.rfind(')');
  return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] != 'Z';
}

// Whether `pred` holds within `timeout` (asked every 10 ms, and once more at the end).
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace tavlo::test
