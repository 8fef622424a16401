// The file-name cleaner and the free-name rule, against real files in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "main/downloads.hpp"
#include "support/hostile_paths.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;

namespace {
// A file that cannot be opened reads as an empty string, so it fails a comparison with expected
// content.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// The temporary stream closes at the end of the statement, so the content is on file when this
// returns.
void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
shell::Bytes bytes(std::string_view s) { return shell::Bytes(s.begin(), s.end()); }
// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "\xC3\xA9" is two bytes but
// counts as one.
std::size_t chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

// Forbidden and control characters each become an underscore, then dots and white space are
// trimmed from both ends, and an empty result becomes "file". Reserved device names get a leading
// underscore; they match without regard to case on the part before the first dot, so "conin$.a.b"
// is caught while "com10" is not. Some literals are split because a hex escape would otherwise
// swallow following letters such as the c of "c1".
TEST(SafeDownloadName, Table) {
  struct Case { std::string in, out; } cases[] = {
      {"report.pdf", "report.pdf"},
      {"a/b:c?.txt", "a_b_c_.txt"},
      {"\"*<>|\\x", "______x"},
      {"tab\there\x01\x1F", "tab_here__"},
      {"del\x7F" "c1\xC2\x80\xC2\x9F" "ok\xC2\xA0", "del_c1__ok"},  // U+007F..U+009F; NBSP trimmed
      {"  ..hidden  ", "hidden"},
      {"...", "file"},
      {"", "file"},
      {"name. . .", "name"},
      {".. . x", "x"},
      {"con.txt", "_con.txt"},
      {"Com1", "_Com1"},
      {"lpt\xC2\xB3.log", "_lpt\xC2\xB3.log"},
      {"CONOUT$", "_CONOUT$"},
      {"conin$.a.b", "_conin$.a.b"},
      {"nul", "_nul"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"com10", "com10"},
      {"lpt\xC2\xB9x", "lpt\xC2\xB9x"},
      {"\xE3\x80\x80" "wide space\xE3\x80\x80", "wide space"},  // U+3000 is white space
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::safe_download_name(c.in), c.out) << c.in;
}

// Two limits apply together: 200 characters and kCleanNameBytes bytes.
TEST(SafeDownloadName, LengthLimits) {
  // 300 characters: the first 200 stay.
  std::string ascii(300, 'a');
  EXPECT_EQ(core::safe_download_name(ascii), std::string(200, 'a'));
  // A cut that ends in dots and spaces loses them.
  std::string dotted = std::string(198, 'b') + ". .xyz";
  // The cut at 200 characters leaves 198 b's, a dot and a space, so trimming has to happen after
  // the cut as well as before it.
  EXPECT_EQ(core::safe_download_name(dotted), std::string(198, 'b'));
  // Characters of two and three bytes: never more than 240 bytes, never a cut character.
  for (const std::string unit : {std::string("\xC3\xA9"), std::string("\xE6\x97\xA5")}) {
    // 300 units are 600 or 900 bytes. Here the byte limit bites first: 240 bytes hold 120 two-byte
    // or 80 three-byte characters, both under 200.
    std::string long_name;
    for (int i = 0; i < 300; ++i) long_name += unit;
    const auto out = core::safe_download_name(long_name);
    EXPECT_LE(out.size(), core::kCleanNameBytes);
    // A length divisible by the unit's size shows that no character was split.
    EXPECT_EQ(out.size() % unit.size(), 0u);
    EXPECT_EQ(out, long_name.substr(0, out.size()));
    EXPECT_LE(chars(out), 200u);
  }
}

// The number goes before the last extension, so "archive.tar.gz" becomes "archive.tar (1).gz";
// without an extension it goes at the end.
TEST(SaveInto, KeepsFreeNameThenNumbers) {
  test::TempDir dir;
  auto p0 = core::save_into(dir.path(), "report.pdf", bytes("one"));
  auto p1 = core::save_into(dir.path(), "report.pdf", bytes("two"));
  auto p2 = core::save_into(dir.path(), "report.pdf", bytes("three"));
  ASSERT_TRUE(p0 && p1 && p2);
  EXPECT_EQ(*p0, dir / "report.pdf");
  EXPECT_EQ(*p1, dir / "report (1).pdf");
  EXPECT_EQ(*p2, dir / "report (2).pdf");
  EXPECT_EQ(read_file(*p0), "one");
  EXPECT_EQ(read_file(*p2), "three");

  ASSERT_TRUE(core::save_into(dir.path(), "archive.tar.gz", bytes("a")));
  EXPECT_EQ(*core::save_into(dir.path(), "archive.tar.gz", bytes("b")), dir / "archive.tar (1).gz");
  ASSERT_TRUE(core::save_into(dir.path(), "file", {}));
  EXPECT_EQ(*core::save_into(dir.path(), "file", {}), dir / "file (1)");
  ASSERT_TRUE(core::save_into(dir.path(), "_.env", {}));
  EXPECT_EQ(*core::save_into(dir.path(), "_.env", {}), dir / "_ (1).env");
}

// A file, a folder or a link under a name makes that name taken. With the plain name and numbers 1
// to 3 occupied, the first free one is 4.
TEST(SaveInto, NeverOverwritesOrFollowsWhatIsThere) {
  test::TempDir dir;
  write_file(dir / "a.txt", "theirs");
  write_file(dir / "a (1).txt", "theirs too");
  fs::create_directory(dir / "a (2).txt");
  // A dangling link would let a write land somewhere else.
  fs::create_symlink(dir / "elsewhere.txt", dir / "a (3).txt");
  auto p = core::save_into(dir.path(), "a.txt", bytes("mine"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, dir / "a (4).txt");
  EXPECT_EQ(read_file(dir / "a.txt"), "theirs");
  EXPECT_EQ(read_file(dir / "a (1).txt"), "theirs too");
  // Had the write followed the link, its target would exist now.
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
  EXPECT_EQ(read_file(*p), "mine");
}

TEST(SaveInto, LongNamesFitTheFileSystem) {
  test::TempDir dir;
  std::string name;
  for (int i = 0; i < 80; ++i) name += "\xE6\x97\xA5";  // 240 bytes
  // With ".txt" the name is 244 bytes, over the cleaner's limit, so it comes back shortened.
  name = core::safe_download_name(name + ".txt");
  ASSERT_LE(name.size(), core::kCleanNameBytes);
  for (int i = 0; i < 3; ++i) {
    auto p = core::save_into(dir.path(), name, bytes("x"));
    ASSERT_TRUE(p) << p.error();
    // The second and third saves add a number to a name that is already long, and the result must
    // still fit.
    EXPECT_LE(p->filename().string().size(), core::kMaxNameBytes);
  }
  // Uncut, this would be 250 + 8 + 4 = 262 bytes. The stem gives way to reach the limit exactly,
  // while the number and the extension stay whole.
  const auto [stem, ext] = core::split_extension(std::string(250, 'a') + ".bin");
  const auto numbered = core::numbered_name(stem, ext, 12345);
  EXPECT_EQ(numbered.size(), core::kMaxNameBytes);
  EXPECT_TRUE(numbered.ends_with(" (12345).bin"));
}

// save_into does not create the folder it is given; the failure comes back as an error holding the
// system's message.
TEST(SaveInto, WriteErrorsAreTheSystemsText) {
  test::TempDir dir;
  auto r = core::save_into(dir / "missing", "a.txt", bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
}

TEST(SaveDownload, IntoTheDownloadsFolderFromUserDirs) {
  test::TempDir home;
  fs::create_directories(home / ".config");
  // The $HOME inside the value has to be expanded for the saves below to land in Scaricati.
  write_file(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n");
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  auto app = test::TestApp::make(home / "data");
  // No keys are listed: the handler takes the request's bytes as content and the name from a
  // header.
  auto entry = cmd::command("save_download", cmd::Runs::Main, {}, &core::save_download);

  // The name travels percent-encoded because a header value with bytes outside printable ASCII
  // reads as empty.
  auto r = test::invoke(*app, entry, test::raw_request("save_download", bytes("%PDF"), {{"x-file-name", "r%C3%A9sum%C3%A9.pdf"}}));
  ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.value, (home / "Scaricati" / "r\xC3\xA9sum\xC3\xA9.pdf").string());
  EXPECT_EQ(read_file(home / "Scaricati" / "r\xC3\xA9sum\xC3\xA9.pdf"), "%PDF");

  // The percent sign is not followed by two hex digits and stays. The empty body still makes a
  // file.
  auto pct = test::invoke(*app, entry, test::raw_request("save_download", {}, {{"x-file-name", "100%.txt"}}));
  EXPECT_EQ(pct.value, (home / "Scaricati" / "100%.txt").string());
  // A name with a byte outside printable ASCII counts as empty: "file", then "file (1)".
  auto bad = test::invoke(*app, entry, test::raw_request("save_download", {}, {{"x-file-name", "caf\xC3\xA9"}}));
  EXPECT_EQ(bad.value, (home / "Scaricati" / "file").string());
  // No header at all gives the same default name, which the save before has just taken.
  auto none = test::invoke(*app, entry, test::raw_request("save_download", {}, {}));
  EXPECT_EQ(none.value, (home / "Scaricati" / "file (1)").string());
  // Decoded, this is "../../evil". The slashes become underscores, giving ".._.._evil", and
  // trimming the leading dots leaves "_.._evil".
  auto traversal = test::invoke(*app, entry, test::raw_request("save_download", bytes("x"), {{"x-file-name", "..%2F..%2Fevil"}}));
  EXPECT_EQ(traversal.value, (home / "Scaricati" / "_.._evil").string());

  // A JSON key that looks like the header does not help: the body's kind decides, and it is
  // refused.
  auto json_body = test::invoke(*app, entry, test::json_request("save_download", {{"x-file-name", "a"}}));
  EXPECT_EQ(json_body.error, "expected the file's bytes");

  // Without a user-dirs entry: ~/Downloads, made when missing.
  fs::remove(home / ".config" / "user-dirs.dirs");
  // The same app now picks another folder, so user-dirs.dirs must be looked up again for each save
  // and not remembered.
  auto plain = test::invoke(*app, entry, test::raw_request("save_download", bytes("x"), {{"x-file-name", "a.txt"}}));
  EXPECT_EQ(plain.value, (home / "Downloads" / "a.txt").string());
  setenv("HOME", old_home.c_str(), 1);
}

// Bidirectional controls would let a name pose as another type ("invoice\u202Efdp.exe" shows as
// "invoiceexe.pdf"): the cleaner removes every one of them.
TEST(SafeDownloadName, BidirectionalControlsAreRemoved) {
  // These characters vanish without leaving an underscore, and before the ends are trimmed: an
  // override followed by ".hidden" gives "hidden", and an override alone gives "file".
  struct Case { std::string in, out; } cases[] = {
      {"invoice\xE2\x80\xAE" "fdp.exe", "invoicefdp.exe"},                         // U+202E right-to-left override
      {"\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d.txt", "abcd.txt"},  // U+202A..U+202D
      {"x\xE2\x81\xA6" "y\xE2\x81\xA7" "z\xE2\x81\xA8" "w\xE2\x81\xA9.txt", "xyzw.txt"},     // U+2066..U+2069 isolates
      {"m\xE2\x80\x8E" "n\xE2\x80\x8F" "o\xD8\x9C.txt", "mno.txt"},                        // LRM, RLM, ALM
      {"\xE2\x80\xAE", "file"},
      {"\xE2\x80\xAE.hidden", "hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::safe_download_name(c.in), c.out) << c.in;
}

// The requested name through the shared table of hostile components: whatever it says, the file
// lands directly in the Downloads folder and nothing appears beside it.
TEST(SaveDownload, HostileNamesStayInTheDownloadsFolder) {
  test::TempDir home;
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  auto app = test::TestApp::make(home / "data");
  auto entry = cmd::command("save_download", cmd::Runs::Main, {}, &core::save_download);
  // The folder has to exist before the link can be planted in it.
  fs::create_directories(home / "Downloads");
  test::plant_hostile_link(home / "Downloads", home.path());
  for (const auto& h : test::hostile_components()) {
    // Each component is tried as the whole name, as a folder above a file, and in the middle of a
    // name.
    for (std::string name : {h.text, h.text + "/evil.sh", "a" + h.text + "b"}) {
      auto r = test::invoke(*app, entry, test::raw_request("save_download", bytes("x"),
                                                           {{"x-file-name", test::header_form(name)}}));
      ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << h.label << " " << r.error;
      const fs::path saved = r.value.get<std::string>();
      // The parent is compared as it stands, so a file in a subfolder of Downloads fails as well.
      EXPECT_EQ(saved.parent_path(), home / "Downloads") << h.label;
      // symlink_status does not follow links, so a result that is itself a link fails here even if
      // it points to a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << h.label << " " << saved;
      EXPECT_EQ(saved.filename().string().find('\0'), std::string::npos) << h.label;
    }
  }
  // Lists what lies directly in the home folder, leaving out the app's own data folder. A name
  // that climbed one level up would show as an extra entry.
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(home.path()))
    if (e.path().filename() != "data") top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"Downloads"}));
  setenv("HOME", old_home.c_str(), 1);
}
