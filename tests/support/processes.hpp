// Small helpers of the tests around child processes, header-only so that any test can use them.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// Runs this test program again inside a network namespace of its own, with only the loopback
// interface up, when `wanted` and the system allows it: a real program under test then reaches
// nothing but loopback. Returns when it does not, and the program goes on where it is.
inline void reenter_in_loopback_namespace(int argc, char** argv, bool wanted) {
  if (!wanted || std::getenv("TAVLO_IN_NETNS") ||
      std::system("unshare -n sh -c 'ip link set lo up' >/dev/null 2>&1") != 0)
    return;
  ::setenv("TAVLO_IN_NETNS", "1", 1);
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  std::vector<std::string> args = {"unshare", "-n", "--", "/bin/sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  ::execvp("unshare", cargs.data());
}

}  // namespace tavlo::test
