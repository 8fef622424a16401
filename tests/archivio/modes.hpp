// The Archivio tree is the user's alone, as the rest of the profile: every folder 0700, every file 0600,
// programs 0700. What a whole tree holds that is not so, one line per entry with its mode (links are
// neither followed nor counted: nothing of ours makes one).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tavlo::test {

inline std::vector<std::string> wider_than_private(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  auto look = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    const unsigned mode = st.st_mode & 07777;
    const bool fine = S_ISDIR(st.st_mode) ? mode == 0700 : S_ISREG(st.st_mode) && (mode == 0600 || mode == 0700);
    if (fine) return;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    out.push_back(fs::relative(p, top).string() + " " + octal);
  };
  look(top);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    look(it->path());
  return out;
}

}  // namespace tavlo::test
