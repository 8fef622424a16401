// Replacing a file whole: what a reader of the folder finds after each kind of failure, on a real full
// disk (a small tmpfs, as root) and on the usual one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/atomic_file.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using namespace tavlo;

namespace {

// A fresh temporary folder, removed with the object.
struct TempDir {
  fs::path dir;
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer: the path is
    // turned into a string first.
    std::string t = (fs::temp_directory_path() / "tavlo-atomic-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~TempDir() {
    // With an error_code a failed removal is ignored; thrown from a destructor, it would end the
    // whole test run.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  const fs::path& path() const { return dir; }
  fs::path operator/(const fs::path& p) const { return dir / p; }
};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

mode_t mode_of(const fs::path& p) {
  // lstat reports on a link itself, not its target. Should it fail, the zeroed struct gives mode
  // 0, which neither check below accepts.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesWholeKeepsTheModeAndRefusesLinks) {
  TempDir d;
  const auto file = d / "state.json";
  ASSERT_TRUE(platform::replace_file(file, "first"));
  EXPECT_EQ(test::slurp(file), "first");
  EXPECT_EQ(mode_of(file), 0600u);
  ::chmod(file.c_str(), 0640);
  // 0640 differs from the 0600 a new file gets, so a replacement that started afresh with the
  // default mode would show here.
  ASSERT_TRUE(platform::replace_file(file, "second"));
  EXPECT_EQ(test::slurp(file), "second");
  EXPECT_EQ(mode_of(file), 0640u) << "a replaced file keeps its mode";

  platform::ReplaceOptions only_new;
  only_new.must_not_exist = true;
  EXPECT_EQ(platform::replace_file(file, "third", only_new).error().value(), EEXIST);
  EXPECT_EQ(test::slurp(file), "second");
  platform::ReplaceOptions only_old;
  only_old.must_exist = true;
  EXPECT_EQ(platform::replace_file(d / "none", "x", only_old).error().value(), ENOENT);
  EXPECT_FALSE(fs::exists(d / "none"));

  // A link where the file should be is neither followed nor replaced.
  TempDir outside;
  // The target does not exist, so writing through the link would create it in the other folder,
  // where the check below finds it.
  fs::create_symlink(outside / "target", d / "link");
  EXPECT_EQ(platform::replace_file(d / "link", "x").error().value(), ELOOP);
  EXPECT_FALSE(fs::exists(outside / "target"));
  EXPECT_TRUE(fs::is_symlink(d / "link"));
  EXPECT_EQ(platform::replace_file(d / "..", "x").error().value(), EINVAL);
  // Comparing the exact set also catches a temporary file left behind by any of the calls above,
  // refused or not.
  EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"state.json", "link"}));
}

TEST(AtomicFile, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  TempDir d;
  if (::mount("tavlo-full-disk", d.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno)
                 << "): the full-disk case needs root and mount rights";
  // Declared after `d`, so it is destroyed first: the file system is detached before TempDir
  // removes the folder, also when an ASSERT returns early.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{d.path()};
  const auto file = d / "ready";
  const std::string old(20000, 'o');
  ASSERT_TRUE(platform::replace_file(file, old));
  {
    int fd = ::open((d / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    char page[4096] = {};
    // Fills what the old file left free, until a write fails for lack of room.
    while (::write(fd, page, sizeof page) > 0) {
    }
    ::close(fd);
  }
  // Emptying the old file first would not help: with pages of 4096 bytes its 20000 bytes take
  // five, 20480 in all, too few for 30000. Overwriting in place would therefore fail and lose the
  // old text as well.
  auto r = platform::replace_file(file, std::string(30000, 'n'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), ENOSPC);
  EXPECT_EQ(test::slurp(file), old);
  EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"ready", "filler"}));
}

}  // namespace
