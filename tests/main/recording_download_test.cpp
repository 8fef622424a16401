// Copying a call recording from the data folder's calls/ folder into Downloads, against real files:
// only the recorder's own file names are read, never through a link, and the requested name lands
// directly in the Downloads folder whatever it says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "main/recording_download.hpp"
#include "support/hostile_paths.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;

namespace {
// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// content also proves that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before the next line reads or copies it. Parent folders are not created here;
// they have to exist beforehand.
void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
// A set makes the comparison independent of the order in which the file system lists entries.
// Links are listed under their own names and subfolders are not entered.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A data folder with one recording and a sentinel beside it, and an empty Downloads folder.
struct Folders {
  // Members are initialised in the order they are declared, so root has to stay above data and
  // downloads, whose initialisers use it.
  test::TempDir root;
  fs::path data = root / "data";
  fs::path downloads = root / "Downloads";
  Folders() {
    fs::create_directories(data / "calls");
    fs::create_directories(downloads);
    write_file(data / "calls" / "call-1700000000000.webm", "video");
    // The two copies of secret.webm sit one and two levels above calls/, with content that differs
    // from the recording's, so a read that left the folder would show up as "secret" instead of
    // "video".
    write_file(data / "secret.webm", "secret");
    write_file(root / "secret.webm", "secret");
  }
};
}  // namespace

TEST(RecordingPath, OnlyTheRecordersOwnNames) {
  using namespace std::string_literals;
  // The path is a std::string and the rows with a zero byte use the s suffix, because a plain
  // literal would be cut at that byte: "calls/call-1.webm\0" would turn into an accepted name and
  // the row would test nothing.
  struct Case { std::string path; bool ok; } cases[] = {
      {"calls/call-1700000000000.webm", true},
      {"calls/0f8fad5b-d9cb-469f-a165-70867728950e-1700000000000.mp4", true},
      {"calls/call-1.audio.m4a", true},
      {"calls/call-1.audio.webm", true},
      {"calls/" + std::string(120, 'a') + ".webm", true},
      {"calls/" + std::string(121, 'a') + ".webm", false},
      {"calls/.webm", false},
      {"calls/call-1.json", false},
      {"calls/call-1.audio.ogg", false},
      {"calls/call.1.webm", false},
      {"calls/sub/call-1.webm", false},
      {"calls//call-1.webm", false},
      {"/calls/call-1.webm", false},
      {"calls/../call-1.webm", false},
      {"other/call-1.webm", false},
      {"call-1.webm", false},
      {"calls/call-1.webm\0"s, false},
      {"calls/call\0-1.webm"s, false},
      {"calls/call-1 .webm", false},
      {"calls/caf\xC3\xA9.webm", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::recording_path(c.path), c.ok) << c.path;
}

TEST(CopyRecording, StreamsTheWholeFileUnderAFreeName) {
  Folders f;
  // Larger than one read of the copy, and not a multiple of it.
  std::string big(3 * 256 * 1024 + 17, '\0');
  // i * 7 alone repeats every 256 bytes, which would make each 256 KiB block identical. The i /
  // 1000 term moves the pattern by about 262 from one block to the next, so a block that is
  // repeated, skipped or swapped changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  write_file(f.data / "calls" / "call-2.audio.webm", big);
  auto a = core::copy_recording(f.data, "calls/call-2.audio.webm", f.downloads, "Punto settimanale – 3 dic 2026 9.05.webm");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, f.downloads / "Punto settimanale – 3 dic 2026 9.05.webm");
  EXPECT_EQ(read_file(*a), big);
  // The same request again must not overwrite the first copy. The counter goes before the last
  // extension only: the dot in 9.05 belongs to the name, so the result ends in "9.05 (1).webm".
  auto b = core::copy_recording(f.data, "calls/call-2.audio.webm", f.downloads, "Punto settimanale – 3 dic 2026 9.05.webm");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*b, f.downloads / "Punto settimanale – 3 dic 2026 9.05 (1).webm");
  // The recording stays where it is: the page decides when to discard it.
  EXPECT_EQ(read_file(f.data / "calls" / "call-2.audio.webm"), big);
  // An empty name is still a name.
  auto c = core::copy_recording(f.data, "calls/call-1700000000000.webm", f.downloads, "");
  // What name is chosen for an empty request is left open; the test fixes the folder and the
  // content.
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->parent_path(), f.downloads);
  EXPECT_EQ(read_file(*c), "video");
}

TEST(CopyRecording, RefusesWhatIsNotAPlainFileOfTheFolder) {
  Folders f;
  // The link has an acceptable recording name and leads to a readable file, so the name check lets
  // it through and the refusal has to come from not following links.
  fs::create_symlink(f.root / "secret.webm", f.data / "calls" / "link.webm");
  fs::create_directory(f.data / "calls" / "folder.webm");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a copy that simply opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((f.data / "calls" / "pipe.webm").c_str(), 0600), 0);
  for (const char* p : {"calls/link.webm", "calls/folder.webm", "calls/pipe.webm", "calls/missing.webm"}) {
    auto r = core::copy_recording(f.data, p, f.downloads, "x.webm");
    EXPECT_FALSE(r) << p;
  }
  // A refusal must also leave no empty or partial x.webm behind.
  EXPECT_TRUE(names_in(f.downloads).empty());

  // The calls folder replaced by a link to a folder elsewhere.
  fs::rename(f.data / "calls", f.root / "moved");
  // The recording is still a plain file and its path still resolves, now through the link, so what
  // has to be refused is the calls folder itself.
  fs::create_directory_symlink(f.root / "moved", f.data / "calls");
  auto r = core::copy_recording(f.data, "calls/call-1700000000000.webm", f.downloads, "x.webm");
  EXPECT_FALSE(r);
  EXPECT_TRUE(names_in(f.downloads).empty());
}

// The shared table of hostile components, in the path (refused, nothing read, nothing written) and
// in the name (the copy lands directly in Downloads, as a plain file).
TEST(CopyRecording, HostileInputs) {
  Folders f;
  test::plant_hostile_link(f.data / "calls", f.root.path());
  test::plant_hostile_link(f.downloads, f.root.path());
  for (const auto& h : test::hostile_components()) {
    // Each component is tried as the whole file name, as a folder below calls, as a stem, inside a
    // stem, in place of calls, and as a folder that is left again with "..".
    for (const std::string& path : {"calls/" + h.text, "calls/" + h.text + "/secret.webm", "calls/" + h.text + ".webm",
                                    "calls/a" + h.text + "b.webm", h.text + "/secret.webm", "calls/" + h.text + "/../secret.webm"}) {
      auto r = core::copy_recording(f.data, path, f.downloads, "x.webm");
      EXPECT_FALSE(r) << h.label << " in " << path;
    }
  }
  // The planted link is the one entry allowed in Downloads, which shows that none of the refused
  // paths produced a file.
  EXPECT_EQ(names_in(f.downloads), (std::set<std::string>{std::string(test::kHostileLink)}));
  for (const auto& h : test::hostile_components()) {
    for (const std::string& name : {h.text, h.text + "/evil.sh", "a" + h.text + "b", h.text + ".webm"}) {
      // The source is valid in each round, so success is required whatever the name says. Copies
      // from earlier rounds stay in Downloads, so later ones also have to find free names.
      auto r = core::copy_recording(f.data, "calls/call-1700000000000.webm", f.downloads, name);
      ASSERT_TRUE(r) << h.label << " " << r.error();
      EXPECT_EQ(r->parent_path(), f.downloads) << h.label;
      // symlink_status looks at the entry itself. With status, a copy written through the planted
      // link would pass as a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*r))) << h.label << " " << *r;
      EXPECT_EQ(r->filename().string().find('\0'), std::string::npos) << h.label;
      EXPECT_EQ(read_file(*r), "video") << h.label;
    }
  }
  EXPECT_EQ(read_file(f.root / "secret.webm"), "secret");
  // An exact listing of the root catches a copy that escaped Downloads by way of a link or a "..",
  // under whatever name it was given.
  EXPECT_EQ(names_in(f.root.path()), (std::set<std::string>{"data", "Downloads", "secret.webm"}));
}

TEST(SaveRecordingDownload, TheCommandCopiesIntoTheUsersDownloads) {
  Folders f;
  // The value is copied into a string because the pointer from getenv may no longer be valid once
  // setenv has changed the variable.
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", f.root.path().c_str(), 1);
  // Without this variable the XDG configuration folder is the one below HOME, here the temporary
  // root, so the user folder settings of whoever runs the test cannot move Downloads.
  unsetenv("XDG_CONFIG_HOME");
  auto app = test::TestApp::make(f.data);
  auto entry = cmd::command("save_recording_download", cmd::Runs::TaskPool, {"path", "name"}, &core::save_recording_download);
  auto ok = test::invoke(*app, entry, test::json_request("save_recording_download", {{"path", "calls/call-1700000000000.webm"}, {"name", "Chiamata.webm"}}));
  ASSERT_EQ(ok.kind, shell::Reply::Kind::Json) << ok.error;
  // The reply carries the full path of the copy, not just the name that was asked for.
  EXPECT_EQ(ok.value, (f.downloads / "Chiamata.webm").string());
  EXPECT_EQ(read_file(f.downloads / "Chiamata.webm"), "video");
  auto bad = test::invoke(*app, entry, test::json_request("save_recording_download", {{"path", "calls/../secret.webm"}, {"name", "a.webm"}}));
  EXPECT_EQ(bad.error, "not a recording of the calls folder");
  // Leaving out name is an error of its own, unlike the empty name that copy_recording accepts.
  auto missing = test::invoke(*app, entry, test::json_request("save_recording_download", {{"path", "calls/call-1700000000000.webm"}}));
  EXPECT_NE(missing.error.find("missing required key name"), std::string::npos) << missing.error;
  setenv("HOME", old_home.c_str(), 1);
}
