// The settings files read and written member by member: the JSON check against what JSON.parse accepts,
// the members a file holds, and the three commands on real files of an application data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "command/dispatch.hpp"
#include "main/command_table.hpp"
#include "main/settings_store.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;
using tavlo::shell::json;

namespace {

// A missing file reads as an empty string, so comparisons with expected text also catch a file
// that was never written.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// The parent folder is created first, so a test can write the store before any command has made
// the stores folder.
void write_file(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// The refused rows are near misses of the grammar: trailing commas, leading zeros, unfinished
// exponents, raw tabs in strings, and a vertical tab, which JSON does not count as white space.
// The last two rows nest about 10,000 levels deep, so depth alone must neither fail the check nor
// exhaust the stack; the first of them closes its 10,001 brackets and passes, the other leaves
// them open.
TEST(SettingsStore, ChecksJsonAsJsonParseDoes) {
  struct Case {
    std::string text;
    bool json;
  } cases[] = {
      {"{}", true},
      {" \t\r\n{ } \n", true},
      {"\xEF\xBB\xBF{\"a\":1}", true},
      {"[1, -0, 0.5, 1e9, 2E-3, -1.5e+2, \"x\", true, false, null, {}, [], [[]]]", true},
      {"\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\uD800\"", true},
      {"{\"a\": {\"b\": [1, {\"c\": null}]}}", true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{\"a\":1}}", false},
      {"{\"a\":1} x", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"+1", false},
      {"-", false},
      {"tru", false},
      {"nul", false},
      {"'a'", false},
      {"\"a", false},
      {"\"tab\tinside\"", false},
      {"\"\\x\"", false},
      {"\"\\u12g4\"", false},
      {"[1 2]", false},
      {"{\"a\":1 \"b\":2}", false},
      {"\v{}", false},
      {"[" + std::string(10000, '[') + std::string(10001, ']'), true},
      {std::string(10000, '['), false},
  };
  for (const auto& c : cases) {
    // The message is cut to 60 characters so that a failing nesting row does not print thousands
    // of brackets.
    EXPECT_EQ(core::scan_store(c.text).has_value(), c.json) << c.text.substr(0, 60);
    // The third argument turns exceptions off: bad text comes back as a discarded value, which
    // lets the loop go on to the next row.
    const bool parses = !json::parse(c.text, nullptr, false, true).is_discarded();
    // The JSON library agrees, except on what JSON.parse reads and it does not: a lone surrogate escape
    // (and a byte-order mark, which the page's decoding drops before parsing).
    if (c.text.find("\\uD800") == std::string::npos && !c.text.starts_with("\xEF\xBB\xBF"))
      EXPECT_EQ(parses, c.json) << c.text.substr(0, 60);
  }
}

TEST(SettingsStore, FindsTheMembersWithoutBuildingThem) {
  // The text has four members but three distinct keys, with uneven spacing and an escaped letter
  // in one of the keys.
  auto scan = core::scan_store("{\n  \"token\": {\n    \"a\": [1, 2]\n  },\n  \"k\\u00e9y\" : \"v\",\"token\":3, \"n\": null}");
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->object);
  ASSERT_EQ(scan->members.size(), 3u);
  // a key given twice keeps its first place and takes its last value
  EXPECT_EQ(scan->members[0].key, "token");
  EXPECT_EQ(scan->members[0].value, "3");
  // Keys are decoded, so the escape compares equal to the letter itself, while values remain raw
  // JSON text: the string below keeps its quotes.
  EXPECT_EQ(scan->members[1].key, "k\u00e9y");
  EXPECT_EQ(scan->members[1].value, "\"v\"");
  EXPECT_EQ(scan->members[2].value, "null");
  for (const char* other : {"[1]", "5", "null", "\"text\""}) {
    auto s = core::scan_store(other);
    ASSERT_TRUE(s) << other;
    // Valid JSON that is not an object still scans successfully. The object flag is what tells it
    // from an object without members.
    EXPECT_FALSE(s->object) << other;
    EXPECT_TRUE(s->members.empty()) << other;
  }
}

TEST(SettingsStore, ComposesTheFileAsTheStoreWritesIt) {
  auto scan = core::scan_store("{\"big\": [\n    1,\n    2\n  ], \"gone\": 1}");
  ASSERT_TRUE(scan);
  // An entry with text sets that value; an entry without text keeps what the scanned file had
  // under the key. The list decides both content and order, so "gone", which it does not mention,
  // is dropped, and "missing", which the file does not have, is skipped.
  std::vector<core::StoreWrite> w = {{"a", "{\n    \"x\": 1\n  }"}, {"big", std::nullopt}, {"missing", std::nullopt},
                                     {"q\"", "2"}};
  // Values go in as they are, with the inner indentation they came with; only keys are escaped, so
  // q" becomes "q\"". The result has no final newline.
  EXPECT_EQ(core::compose_store(w, &*scan), "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"big\": [\n    1,\n    2\n  ],\n  \"q\\\"\": 2\n}");
  EXPECT_EQ(core::compose_store({}, &*scan), "{}");
  // Without a scanned file there is nothing to keep a value from, so the entry disappears instead
  // of failing.
  EXPECT_EQ(core::compose_store({{"big", std::nullopt}}, nullptr), "{}");
}

class SettingsCommands : public ::testing::Test {
 protected:
  // The command comes from the application's own table, so its registration is tested too. The
  // lookup is dereferenced without a check, so the name must be one the table has.
  shell::Reply run(const char* name, json args) {
    return test::invoke(*app_, *cmd::find_command(name), test::json_request(name, std::move(args)));
  }
  fs::path file() const { return dir_ / "stores" / "account.json"; }

  // dir_ has to be declared before app_, whose initialiser uses its path.
  test::TempDir dir_;
  std::shared_ptr<test::TestApp> app_ = test::TestApp::make(dir_.path());
};

TEST_F(SettingsCommands, ReadSendsSmallValuesAndNamesLargeOnes) {
  // A file that does not exist is a normal answer, not an error, and differs from the invalid
  // answer for broken JSON further down.
  EXPECT_EQ(run("settings_read", {{"path", "stores/account.json"}}).value, json({{"missing", true}}));
  // The padding makes the raw text three bytes longer than the inline limit. White space counts,
  // because the size is that of the text in the file and not of the parsed value.
  const std::string big = "[" + std::string(core::kStoreInlineLimit, ' ') + "1]";
  write_file(file(), "{\n  \"token\": {\"a\": 1},\n  \"history\": " + big + ",\n  \"bad\": \"\xff\"\n}");
  auto r = run("settings_read", {{"path", "stores/account.json"}});
  ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.error;
  // A small member is a pair of key and raw text; one over the limit is a triple of key, null and
  // size, and its text has to be fetched with settings_value. The lone byte 0xFF is not valid
  // UTF-8 and arrives as U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(r.value, json({{"members", json::array({json::array({"token", "{\"a\": 1}"}),
                                                    json::array({"history", nullptr, big.size()}),
                                                    json::array({"bad", "\"\xEF\xBF\xBD\""})})}}));
  EXPECT_EQ(run("settings_value", {{"path", "stores/account.json"}, {"key", "history"}}).value, big);
  EXPECT_EQ(run("settings_value", {{"path", "stores/account.json"}, {"key", "nope"}}).value, nullptr);
  write_file(file(), "{\"token\": ");
  EXPECT_EQ(run("settings_read", {{"path", "stores/account.json"}}).value, json({{"invalid", true}}));
  write_file(file(), "[1, 2]");
  // An array is valid JSON, so it reads as a store without members and not as invalid.
  EXPECT_EQ(run("settings_read", {{"path", "stores/account.json"}}).value, json({{"members", json::array()}}));
}

TEST_F(SettingsCommands, WriteKeepsWhatThePageLeftUnreadAndReplacesTheFileWhole) {
  write_file(file(), "{\n  \"history\": [\n    1\n  ],\n  \"token\": 1\n}");
  // An entry with just a key means keep what the file has; an entry with a second element sets
  // that text. token is in neither form, so it is removed.
  auto r = run("settings_write", {{"path", "stores/account.json"},
                                  {"members", json::array({json::array({"history"}), json::array({"company", "{\n    \"id\": \"c\"\n  }"})})}});
  ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.error;
  // The kept history has exactly its old text, line breaks included, because it is copied and not
  // formatted again.
  EXPECT_EQ(read_file(file()), "{\n  \"history\": [\n    1\n  ],\n  \"company\": {\n    \"id\": \"c\"\n  }\n}");
  EXPECT_EQ(json::parse(read_file(file())), json::parse(R"({"history":[1],"company":{"id":"c"}})"));
  EXPECT_EQ(fs::directory_iterator(dir_ / "stores")->path().filename(), "account.json");
  // account.json being the sole entry shows that the write left no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "stores"), fs::directory_iterator()), 1);
  // A file that stopped being JSON cannot give the kept keys: nothing is written.
  write_file(file(), "{\"history\": ");
  r = run("settings_write", {{"path", "stores/account.json"}, {"members", json::array({json::array({"history"})})}});
  EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
  EXPECT_EQ(read_file(file()), "{\"history\": ");
  // Into a folder that is not there yet.
  fs::remove_all(dir_ / "stores");
  // Each entry brings its own text, so no old file is needed and the write creates the folder.
  r = run("settings_write", {{"path", "stores/account.json"}, {"members", json::array({json::array({"a", "1"})})}});
  ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.error;
  EXPECT_EQ(read_file(file()), "{\n  \"a\": 1\n}");
}

TEST_F(SettingsCommands, RefuseOtherPathsAndUnreadableFiles) {
  // The accepted form is stores/ followed by one plain name: no empty name, no deeper folder, no
  // "..", no leading slash.
  for (const char* path : {"account.json", "stores/../x", "stores/", "stores/a/b", "other/account.json", "/stores/a"}) {
    EXPECT_EQ(run("settings_read", {{"path", path}}).kind, shell::Reply::Kind::Error) << path;
    EXPECT_EQ(run("settings_write", {{"path", path}, {"members", json::array()}}).kind, shell::Reply::Kind::Error) << path;
  }
  // Something exists at this path but cannot be read as a file, which has to be an error and not
  // the answer for a missing file.
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_EQ(run("settings_read", {{"path", "stores/account.json"}}).kind, shell::Reply::Kind::Error);
  // In turn: not a list, an entry that is not a list, an entry without a key, a value given as a
  // number instead of JSON text, and an entry with one element too many.
  for (json bad : {json(5), json::array({5}), json::array({json::array()}), json::array({json::array({"a", 1})}),
                   json::array({json::array({"a", "1", "2"})})})
    EXPECT_EQ(run("settings_write", {{"path", "stores/x.json"}, {"members", bad}}).kind, shell::Reply::Kind::Error) << bad;
}

}  // namespace
