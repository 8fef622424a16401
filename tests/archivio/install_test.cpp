// Laying engine packages into the tree: links, ".." and absolute paths never land; a package without the
// engine leaves the installed one untouched; a new version replaces the old folders.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "archivio/folders.hpp"
#include "archivio/install.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using namespace tavlo::archivio;

namespace {

// A hard link keeps the type AE_IFREG and is told apart by `hard`, since libarchive marks it by
// its target and not by a file type. `link` is read only when `hard` is set or the type is
// AE_IFLNK.
struct Entry {
  std::string name;
  std::string data;
  unsigned type = AE_IFREG;
  std::string link;  // symlink target, or hardlink source
  bool hard = false;
};

// Builds the package in memory: libarchive writes gzipped tar bytes into one large buffer and
// counts them in `used`, and the caller gets a copy of just that many bytes.
std::string tar_gz(const std::vector<Entry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // The buffer is static and filled anew on each call, so calls must not overlap. A package that
  // outgrows its 64 MiB does not fit.
  static std::string out;
  out.assign(64 << 20, '\0');
  size_t used = 0;
  archive_write_open_memory(a.get(), out.data(), out.size(), &used);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> en(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(en.get(), e.name.c_str());
    archive_entry_set_filetype(en.get(), e.type);
    // Files carry the set-user-ID bit (04755) on purpose: the first test checks that the installed
    // engine program has lost it.
    archive_entry_set_perm(en.get(), e.type == AE_IFDIR ? 0755 : 04755);
    if (e.hard) archive_entry_set_hardlink(en.get(), e.link.c_str());
    else if (e.type == AE_IFLNK) archive_entry_set_symlink(en.get(), e.link.c_str());
    // Links, folders and the fifo state a size of 0 because no data follows their header. The
    // condition must match the one that guards archive_write_data below.
    archive_entry_set_size(en.get(), e.type == AE_IFREG && !e.hard ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a.get(), en.get());
    if (e.type == AE_IFREG && !e.hard) archive_write_data(a.get(), e.data.data(), e.data.size());
  }
  // Closing flushes the gzip stream and the tar trailer into the buffer, so `used` is final only
  // after this call.
  archive_write_close(a.get());
  return out.substr(0, used);
}

class ArchivioInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart. Tests in one process share the path, which is why
    // what an earlier one left is removed first.
    root_ = fs::temp_directory_path() / ("tavlo-install-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "archivio");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ArchivioInstall, HostileEntriesNeverLand) {
  // Nothing creates this folder, so its mere existence at the end would prove that an absolute
  // path or the "dirlink" entry had been followed.
  auto outside = root_ / "outside";
  std::vector<Entry> entries = {{"bin/", "", AE_IFDIR},
                                {"bin/helper", "h"},
                                {kEngineProgram, "#!/bin/sh\n"},
                                {"../escaped", "x"},
                                {"a/../../escaped2", "x"},
                                {(outside / "abs").string(), "x"},
                                {"/abs.txt", "a"},
                                {"//../abs-escaped", "x"},
                                {"link", "", AE_IFLNK, "/etc/passwd"},
                                {"dirlink", "", AE_IFLNK, outside.string()},
                                {"dirlink/through", "x"},
                                {"hard", "", AE_IFREG, "/etc/passwd", true},
                                {"fifo", "", AE_IFIFO}};
  // The turn is held in a local, so it lasts until the test ends, over the install and the checks
  // after it.
  auto turn = install_lock().try_take();
  ASSERT_TRUE(turn) << "no other install runs";
  auto installed = install_engine_package(root_ / "archivio", "1.0.0", tar_gz(entries));
  ASSERT_TRUE(installed) << installed.error();
  auto folder = root_ / "archivio/engine/1.0.0";
  EXPECT_EQ(tavlo::test::slurp(folder / "bin/helper"), "h");
  EXPECT_TRUE(fs::is_regular_file(folder / kEngineProgram));
  // Only the set-user-ID bit is looked at here; the exact mode of an installed engine is checked
  // in the release test of native_test.cpp.
  EXPECT_EQ(fs::status(folder / kEngineProgram).permissions() & fs::perms::set_uid, fs::perms::none);
  // symlink_status looks at the entry itself. A plain exists() follows links, so it would miss a
  // link whose target is absent.
  for (const char* gone : {"link", "hard", "fifo", "escaped", "abs-escaped"}) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / gone))) << gone;
  // The link entry is gone; the file below it landed in a real folder of that name.
  EXPECT_FALSE(fs::is_symlink(folder / "dirlink"));
  EXPECT_EQ(tavlo::test::slurp(folder / "dirlink/through"), "x");
  EXPECT_FALSE(fs::exists(root_ / "archivio/engine/escaped"));
  EXPECT_FALSE(fs::exists(root_ / "archivio/escaped2"));
  EXPECT_FALSE(fs::exists(root_ / "archivio/engine/abs-escaped"));
  EXPECT_FALSE(fs::exists(outside));
  // An absolute entry lands below the target, at its path without the leading slash.
  EXPECT_EQ(tavlo::test::slurp(folder / (outside / "abs").relative_path()), "x");
  EXPECT_EQ(tavlo::test::slurp(folder / "abs.txt"), "a");
  // The version is read back through engine_exe, so this also shows that the install wrote the
  // marker that makes 1.0.0 the current engine.
  EXPECT_EQ(engine_exe(root_ / "archivio")->version, "1.0.0");
}

TEST_F(ArchivioInstall, VersionsSwapWholeOrNotAtAll) {
  auto dir = root_ / "archivio";
  auto first = install_engine_package(dir, "1.0.0", tar_gz({{kEngineProgram, "one"}}));
  ASSERT_TRUE(first) << first.error();
  // A readable archive without the engine program is refused, and the two checks after it show
  // that both the marker and the old program are as before.
  EXPECT_EQ(install_engine_package(dir, "2.0.0", tar_gz({{"README", "no engine here"}})).error(),
            "il pacchetto del motore è incompleto");
  EXPECT_EQ(engine_exe(dir)->version, "1.0.0");
  EXPECT_EQ(tavlo::test::slurp(dir / "engine/1.0.0" / kEngineProgram), "one");
  // Bytes that are no archive fail earlier, while unpacking, which the prefix tells apart from the
  // incomplete package above.
  EXPECT_TRUE(install_engine_package(dir, "2.0.0", "not a tar").error().starts_with("unpack: "));
  EXPECT_EQ(engine_exe(dir)->version, "1.0.0");

  ASSERT_TRUE(install_engine_package(dir, "2.0.0", tar_gz({{kEngineProgram, "two"}})));
  EXPECT_EQ(engine_exe(dir)->version, "2.0.0");
  std::set<std::string> left;
  // The full listing is compared, so a leftover 1.0.0 or any half-finished folder in engine/ fails
  // the test as well.
  for (const auto& e : fs::directory_iterator(dir / "engine")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"2.0.0", "current"}));
  EXPECT_EQ(tavlo::test::slurp(dir / "engine/current"), "2.0.0");
}

}  // namespace
