/*
 * Exercises the project store on real folders: how a name becomes a folder name, which paths count
 * as a project, and what the list, read, write, remove, notes and trash commands return. The path
 * and name checks are called directly, while commands go through env.call with JSON arguments or
 * env.call_raw with a body and headers. Both give a Reply whose kind separates a result from an
 * error. The projects live two levels below the Tavlo folder in the test's home, so tests plant
 * files and links around that tree, run a command, then look at both the reply and the disk. Error
 * texts are compared whole, as they are part of the contract.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>

#include "preview/project_store.hpp"
#include "preview/text.hpp"
#include "env.hpp"
#include "support/hostile_paths.hpp"

using namespace tavlo;
using namespace tavlo::test;
using shell::Reply;

// A run of characters that are not letters, numbers, underscore or hyphen becomes one space, and
// spaces at the ends are dropped: the dots in "S.r.l." split it into "S r l" and the last one
// vanishes. When nothing is left the name falls back to "Progetto", so the result is not empty for
// these inputs.
TEST(ProjectFolderName, Table) {
  struct Case { std::string in, out; } cases[] = {
      {"ACME S.r.l.", "ACME S r l"},
      {"  Sito   nuovo  ", "Sito nuovo"},
      {"Café & Co", "Café Co"},
      {"???", "Progetto"},
      {"", "Progetto"},
      {"a/b\\c..d", "a b c d"},
      {"l'Osteria_del-Mare", "l Osteria_del-Mare"},
      {"Ⅻ ١٢٣ ½", "Ⅻ ١٢٣ ½"},          // letter numbers, Arabic digits, other numbers
      {"tab\there\u00a0nbsp", "tab here nbsp"},  // Unicode white space splits words
      {std::string(100, 'x'), std::string(60, 'x')},
  };
  for (auto& c : cases) EXPECT_EQ(preview::project_folder_name(c.in), c.out) << c.in;
  // 60 characters, not bytes.
  std::string accented;
  // The letter takes two bytes in UTF-8, so 70 of them make 140 bytes, and a cut at 60 characters
  // leaves 120. A cut at 60 bytes would leave 30 letters.
  for (int i = 0; i < 70; ++i) accented += "é";
  EXPECT_EQ(preview::project_folder_name(accented).size(), 120u);
}

// A project is an existing folder given by an absolute path exactly two levels below the Tavlo
// folder. Repeated and trailing slashes are tolerated, but a ".." is refused even where it would
// lead back to a valid project.
TEST(ProjectPath, CheckTable) {
  ProjectEnv env;
  std::string root = (env.home / "Tavlo").string();
  // The deeper src folder and the second Tavlo tree really exist, so their rows fail for depth and
  // for the wrong root, not because nothing is there.
  fs::create_directories(root + "/Acme/Sito/src");
  fs::create_directories(env.tmp / "other/Tavlo/Acme/Sito");
  struct Case { std::string path; bool ok; } cases[] = {
      {root + "/Acme/Sito", true},
      {root + "/Acme/Sito/", true},
      {root + "//Acme///Sito", true},
      {root + "/Acme", false},
      {root + "/Acme/Sito/src", false},
      {"Tavlo/Acme/Sito", false},
      {(env.tmp / "other/Tavlo/Acme/Sito").string(), false},
      {root + "/Acme/..", false},
      {root + "/../Tavlo/Acme/Sito", false},
      {root + "/Acme/Nuovo", false},
      {"", false},
  };
  for (auto& c : cases) {
    auto r = preview::check_project_path(c.path);
    EXPECT_EQ(r.has_value(), c.ok) << c.path;
    // An accepted path comes back with the caller's spelling, extra slashes included. The unbraced
    // else belongs to the outer if because gtest's macros guard against a dangling else.
    if (r) EXPECT_EQ(r->string(), c.path);
    else EXPECT_EQ(r.error(), "progetto non valido: " + c.path);
  }
  ::unsetenv("HOME");
  // HOME goes away after the table because the rows above need it. The error here is not "progetto
  // non valido: /x", which shows that the home folder is looked up before the path is judged.
  EXPECT_EQ(preview::check_project_path("/x").error(), "cartella home non trovata");
  auto list = env.call("project_list", json::object());
  EXPECT_EQ(error_of(list), "cartella home non trovata");
}

// Decides from the text alone which files may be written or removed: CLAUDE.md with that exact
// case, and paths below .tavlo/ or .claude/skills/. The bare folder name, a backslash, a leading
// "./" and a ".." are refused, even when the path begins with an allowed folder.
TEST(ProjectPath, AllowListTable) {
  struct Case { std::string rel; bool ok; } cases[] = {
      {"CLAUDE.md", true},          {".tavlo/ask.json", true},        {".tavlo/notes/first.json", true},
      {".claude/skills/x/SKILL.md", true}, {"claude.md", false},      {".tavlo\\ask.json", false},
      {".claude/settings.json", false},   {"src/index.html", false},  {"../x", false},
      {"", false},                  {".tavlo/../x", false},           {"/etc/passwd", false},
      {"./CLAUDE.md", false},       {".tavlo", false},
  };
  for (auto& c : cases) EXPECT_EQ(preview::check_project_rel(c.rel), c.ok) << c.rel;
}

// Both names go through the folder name rule before the path is built. A taken name gets a number,
// starting from 2, until one is free.
TEST(ProjectStore, CreateNamesAndNeverReusesAFolder) {
  ProjectEnv env;
  auto first = env.create("ACME S.r.l.", "Sito");
  EXPECT_EQ(first, (env.home / "Tavlo/ACME S r l/Sito").string());
  // The .tavlo folder exists as soon as the project does, and other tests here count on finding it
  // empty.
  EXPECT_TRUE(fs::is_directory(first + "/.tavlo"));
  EXPECT_EQ(env.create("ACME S.r.l.", "Sito"), first + " 2");
  // Any entry blocks a name, not just a folder: "Sito" and "Sito 2" are projects and "Sito 3" is
  // now a file, so the next call must arrive at "Sito 4".
  write_text(env.home / "Tavlo/ACME S r l/Sito 3", "a plain file takes the name");
  EXPECT_EQ(env.create("ACME S.r.l.", "Sito"), first + " 4");
  EXPECT_EQ(env.create("", "???"), (env.home / "Tavlo/Progetto/Progetto").string());
}

// The list holds pairs of project path and raw record text. Whatever has no readable record is
// left out without failing the whole list.
TEST(ProjectStore, ListReportsOnlyReadableRecords) {
  ProjectEnv env;
  auto list = env.call("project_list", json::object());
  // With no project yet the reply is an empty array, not null and not an error.
  EXPECT_EQ(list.value, json::array());
  auto a = env.create("Acme", "Uno");
  auto b = env.create("Beta", "Due");
  env.create("Beta", "Senza record");
  write_text(a + "/.tavlo/project.json", R"({"v":1,"name":"Uno"})");
  write_text(b + "/.tavlo/project.json", "{\"v\":1}");
  auto c = env.create("Beta", "Non UTF8");
  // The bytes FF and FE cannot occur in UTF-8, so this record cannot travel in a JSON reply and
  // its project is skipped.
  write_text(c + "/.tavlo/project.json", "\xff\xfe");
  write_text(env.home / "Tavlo/stray.txt", "x");
  write_text(env.home / "Tavlo/Acme/stray.txt", "x");
  list = env.call("project_list", json::object());
  ASSERT_EQ(list.kind, Reply::Kind::Json) << list.error;
  std::map<std::string, std::string> got;
  // Filling a map leaves the order of the pairs out of the comparison, as the test makes no
  // promise about it.
  for (auto& pair : list.value) got[pair[0]] = pair[1];
  EXPECT_EQ(got, (std::map<std::string, std::string>{{a, R"({"v":1,"name":"Uno"})"}, {b, "{\"v\":1}"}}));
}

TEST(ProjectStore, ReadWriteRemove) {
  ProjectEnv env;
  auto p = env.create("Acme", "Sito");
  write_text(p + "/package.json", "{}");
  EXPECT_EQ(env.call("project_read", {{"path", p}, {"rel", "package.json"}}).value, "{}");
  // A missing file reads as null, also when its parent folder is missing, so a caller can tell
  // "not there" from a failed read.
  EXPECT_EQ(env.call("project_read", {{"path", p}, {"rel", "missing.txt"}}).value, nullptr);
  EXPECT_EQ(env.call("project_read", {{"path", p}, {"rel", "nope/missing.txt"}}).value, nullptr);
  EXPECT_EQ(error_of(env.call("project_read", {{"path", p}, {"rel", "../x"}})), "percorso non valido: ../x");
  EXPECT_EQ(error_of(env.call("project_read", {{"path", p}, {"rel", "/etc/hostname"}})),
            "percorso non valido: /etc/hostname");
  // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one, so the text is invalid and the
  // read must fail rather than return altered text.
  write_text(p + "/bad.txt", "\xc3\x28");
  EXPECT_EQ(error_of(env.call("project_read", {{"path", p}, {"rel", "bad.txt"}})), "stream did not contain valid UTF-8");
  EXPECT_EQ(error_of(env.call("project_read", {{"path", p}, {"rel", ".tavlo"}})), "Is a directory");

  // Headers arrive URI-encoded.
  auto w = env.call_raw("project_write", "{\"n\":1}",
                        {{"x-path", p}, {"x-rel", ".tavlo%2Fnotes/a/b.json"}});
  ASSERT_EQ(w.kind, Reply::Kind::Json) << w.error;
  // The write decoded %2F to a slash and created the notes/a folders on its way.
  EXPECT_EQ(read_text(p + "/.tavlo/notes/a/b.json"), "{\"n\":1}");
  env.call_raw("project_write", "second", {{"x-path", p}, {"x-rel", ".tavlo/notes/a/b.json"}});
  EXPECT_EQ(read_text(p + "/.tavlo/notes/a/b.json"), "second");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(p + "/.tavlo/notes/a"), fs::directory_iterator()), 1);

  // A path with non-ASCII letters only reaches the command percent-encoded.
  auto cafe = env.create("Acme", "Café");
  // C3 A9 are the UTF-8 bytes of the accented letter. The plain header in the next call reads as
  // empty, which is why its error has nothing after the colon.
  std::string encoded = (env.home / "Tavlo/Acme/Caf%C3%A9").string();
  EXPECT_EQ(error_of(env.call_raw("project_write", "x", {{"x-path", cafe}, {"x-rel", "CLAUDE.md"}})),
            "progetto non valido: ");
  ASSERT_EQ(env.call_raw("project_write", "x", {{"x-path", encoded}, {"x-rel", "CLAUDE.md"}}).kind, Reply::Kind::Json);
  EXPECT_EQ(read_text(cafe + "/CLAUDE.md"), "x");

  // The error shows the decoded path, so the allow list judges the text after decoding. Checked
  // before decoding, "src%2Findex.html" would be a different name from the one written.
  EXPECT_EQ(error_of(env.call_raw("project_write", "x", {{"x-path", p}, {"x-rel", "src%2Findex.html"}})),
            "percorso non permesso: src/index.html");
  EXPECT_EQ(error_of(env.call_raw("project_write", "x", {{"x-path", "rel"}, {"x-rel", "CLAUDE.md"}})),
            "progetto non valido: rel");
  // A JSON body is refused before the headers are looked at.
  auto js = invoke(*env.app, env.entry("project_write"), json_request("project_write", {{"a", 1}}));
  EXPECT_EQ(error_of(js), "expected the file's bytes");

  // Removal answers null both when it deletes the file and when the file is already gone, so
  // repeating it does no harm.
  EXPECT_EQ(env.call("project_remove", {{"path", p}, {"rel", ".tavlo/notes/a/b.json"}}).value, nullptr);
  EXPECT_FALSE(fs::exists(p + "/.tavlo/notes/a/b.json"));
  EXPECT_EQ(env.call("project_remove", {{"path", p}, {"rel", ".tavlo/notes/a/b.json"}}).value, nullptr);
  // The same package.json could be read above: reads accept any relative path that stays inside
  // the project, while writes and removals also need the allow list.
  EXPECT_EQ(error_of(env.call("project_remove", {{"path", p}, {"rel", "package.json"}})),
            "percorso non permesso: package.json");
  EXPECT_EQ(error_of(env.call("project_remove", {{"path", p}, {"rel", ".tavlo/notes/a"}})), "Is a directory");
  EXPECT_EQ(error_of(env.call("project_remove", {{"path", p}})),
            "invalid args `rel` for command `project_remove`: command project_remove missing required key rel");
}

// Links inside a project never lead a read or a write out of it.
TEST(ProjectStore, LinksAreRefused) {
  ProjectEnv env;
  auto p = env.create("Acme", "Sito");
  fs::path outside = env.tmp / "outside";
  fs::create_directories(outside);
  write_text(outside / "secret.txt", "secret");
  // fs::remove deletes a folder only if it is empty, which the new .tavlo is. It has to go first,
  // or the link could not take its name.
  fs::remove(p + "/.tavlo");
  fs::create_directory_symlink(outside, p + "/.tavlo");
  fs::create_directories(p + "/.claude");
  fs::create_directory_symlink(outside, p + "/.claude/skills");
  fs::create_symlink(outside / "secret.txt", p + "/CLAUDE.md");
  fs::create_directory_symlink(outside, p + "/linked");

  // The three paths all pass the allow list, so the refusal must come from walking the path. They
  // meet a link as the first folder, as a middle folder and as the file itself.
  struct Case { std::string rel; } writes[] = {{".tavlo/x.json"}, {".claude/skills/x/SKILL.md"}, {"CLAUDE.md"}};
  for (auto& c : writes) {
    auto r = env.call_raw("project_write", "pwned", {{"x-path", p}, {"x-rel", c.rel}});
    EXPECT_EQ(r.kind, Reply::Kind::Error) << c.rel;
    EXPECT_EQ(error_of(env.call("project_remove", {{"path", p}, {"rel", c.rel}})).empty(), false) << c.rel;
  }
  EXPECT_EQ(read_text(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "x.json"));
  EXPECT_FALSE(fs::exists(outside / "x"));
  EXPECT_EQ(env.call("project_read", {{"path", p}, {"rel", "linked/secret.txt"}}).kind, Reply::Kind::Error);
  EXPECT_EQ(env.call("project_read", {{"path", p}, {"rel", "CLAUDE.md"}}).kind, Reply::Kind::Error);
  // A linked .tavlo gives an empty list of notes here, not an error as the reads above do.
  EXPECT_EQ(env.call("project_notes", {{"path", p}}).value, json::array());
}

// Notes are the regular files directly in .tavlo/notes whose names end in lower-case .json, as
// pairs of name and text sorted by name. A missing folder counts as no notes.
TEST(ProjectStore, NotesSortedJsonOnly) {
  ProjectEnv env;
  auto p = env.create("Acme", "Sito");
  EXPECT_EQ(env.call("project_notes", {{"path", p}}).value, json::array());
  write_text(p + "/.tavlo/notes/b.json", "B");
  write_text(p + "/.tavlo/notes/a.json", "A");
  write_text(p + "/.tavlo/notes/README.md", "r");
  write_text(p + "/.tavlo/notes/x.JSON", "x");
  write_text(p + "/.tavlo/notes/bad.json", "\xff");
  // A folder with a matching name must be skipped as well, since it has no text to return.
  fs::create_directories(p + "/.tavlo/notes/dir.json");
  auto r = env.call("project_notes", {{"path", p}});
  EXPECT_EQ(r.value, json::parse(R"([["a.json","A"],["b.json","B"]])"));
}

TEST(ProjectStore, TrashMovesTheFolderToTheUsersTrash) {
  ProjectEnv env;
  auto p = env.create("Acme", "Sito");
  write_text(p + "/index.html", "<p>hi</p>");
  auto r = env.call("project_trash", {{"path", p}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_FALSE(fs::exists(p));
  // This is the freedesktop.org trash layout: files holds the moved item, and info holds a
  // .trashinfo record whose Path line tells a file manager where to restore it.
  fs::path trash = env.home / ".local/share/Trash";
  EXPECT_EQ(read_text(trash / "files/Sito/index.html"), "<p>hi</p>");
  EXPECT_NE(read_text(trash / "info/Sito.trashinfo").find("Path="), std::string::npos);
  // The folder is gone from its place, so a second call fails the project check itself.
  EXPECT_EQ(error_of(env.call("project_trash", {{"path", p}})), "progetto non valido: " + p);
}

// Every path-taking command of the project store and the review files against the shared table of
// hostile components: each sits where, read as "..", it would lead from a project to the folders
// above it, which hold a secret and must stay as they were.
TEST(ProjectStore, HostileComponentsNeverLeadOut) {
  ProjectEnv env;
  const fs::path root = env.home / "Tavlo";
  const std::string p = env.create("Acme", "Sito");
  // Puts the tree back to a known state before each case, so damage or leftovers from one case
  // cannot hide or cause a failure in the next. The old links are removed before new ones are
  // planted in the project and in its .tavlo, both leading to the folder above the project.
  auto reset = [&] {
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().filename() != "Acme") fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(root / "Acme"))
      if (e.path().filename() != "Sito") fs::remove_all(e.path());
    write_text(root / "secret.txt", "secret");
    write_text(root / "Acme/secret.txt", "secret");
    write_text(root / "Acme/CLAUDE.md", "secret");
    write_text(root / ".tavlo/notes/n.json", "\"secret\"");
    fs::remove(fs::path(p) / std::string(kHostileLink));
    fs::remove(fs::path(p) / ".tavlo" / std::string(kHostileLink));
    plant_hostile_link(p, root / "Acme");
    plant_hostile_link(fs::path(p) / ".tavlo", root / "Acme");
  };
  // Comparing the names as a set ignores directory order, yet fails on an added entry as well as
  // on a missing one.
  auto entries = [](const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };
  auto untouched = [&](const std::string& what) {
    EXPECT_EQ(entries(root), (std::set<std::string>{".tavlo", "Acme", "secret.txt"})) << what;
    EXPECT_EQ(entries(root / "Acme"), (std::set<std::string>{"CLAUDE.md", "Sito", "secret.txt"})) << what;
    EXPECT_EQ(read_text(root / "secret.txt"), "secret") << what;
    EXPECT_EQ(read_text(root / "Acme/secret.txt"), "secret") << what;
    EXPECT_EQ(read_text(root / "Acme/CLAUDE.md"), "secret") << what;
    EXPECT_EQ(entries(root / ".tavlo"), (std::set<std::string>{"notes"})) << what;
  };
  // Just a JSON result can leak. An error may repeat the requested path, and "secret.txt" contains
  // the searched word.
  auto leaked = [](const Reply& r) { return r.kind == Reply::Kind::Json && r.value.dump().find("secret") != std::string::npos; };
  for (const auto& h : hostile_components()) {
    const bool refuse = must_be_refused(h.text);
    const std::string header_h = header_form(h.text);
    // Header cases are judged by what the header decodes to, which can differ from the original
    // text, so their expectation is worked out separately.
    const bool refuse_header = must_be_refused(cmd::percent_decode_lossy(header_h));
    // Names and run ids are single plain names: every entry is refused but the link's bare name,
    // which there is a new name inside the run folder.
    const bool not_bare_link = h.text != kHostileLink;
    // The project's own path.
    const std::string project = (root / "Acme").string() + "/" + h.text;
    const std::string project_header = header_form((root / "Acme").string()) + "/" + header_h;
    // Each call is stored as a function so that it runs after reset(), not while the table is
    // built. The component appears twice below .tavlo because two steps up are needed from there:
    // .tavlo/../../CLAUDE.md would be Acme/CLAUDE.md, one of the files holding the secret.
    struct Case {
      std::string what;
      std::function<Reply()> run;
      bool must_refuse;
    } cases[] = {
        {"project_read path", [&] { return env.call("project_read", {{"path", project}, {"rel", "secret.txt"}}); }, refuse},
        {"project_read rel", [&] { return env.call("project_read", {{"path", p}, {"rel", h.text + "/secret.txt"}}); }, refuse},
        {"project_remove path", [&] { return env.call("project_remove", {{"path", project}, {"rel", "CLAUDE.md"}}); }, refuse},
        {"project_remove rel", [&] { return env.call("project_remove", {{"path", p}, {"rel", ".tavlo/" + h.text + "/" + h.text + "/CLAUDE.md"}}); }, refuse},
        {"project_notes", [&] { return env.call("project_notes", {{"path", project}}); }, refuse},
        {"project_trash", [&] { return env.call("project_trash", {{"path", project}}); }, refuse},
        {"project_write x-path", [&] { return env.call_raw("project_write", "owned", {{"x-path", project_header}, {"x-rel", "CLAUDE.md"}}); }, refuse_header},
        {"project_write x-rel", [&] { return env.call_raw("project_write", "owned", {{"x-path", p}, {"x-rel", ".tavlo/" + header_h + "/" + header_h + "/CLAUDE.md"}}); }, refuse_header},
        {"review_read_notes", [&] { return env.call("review_read_notes", {{"site", project}, {"run", "run-1"}}); }, refuse},
        {"review_write_file x-site", [&] { return env.call_raw("review_write_file", "owned", {{"x-site", project_header}, {"x-run", "run-1"}, {"x-name", "a.json"}}); }, refuse_header},
        {"review_write_file x-name", [&] { return env.call_raw("review_write_file", "owned", {{"x-site", p}, {"x-run", "run-1"}, {"x-name", header_h}}); }, not_bare_link},
        {"review_write_file x-run", [&] { return env.call_raw("review_write_file", "owned", {{"x-site", p}, {"x-run", header_h}, {"x-name", "a.json"}}); }, not_bare_link},
    };
    for (const auto& c : cases) {
      reset();
      const std::string what = c.what + " with " + h.label;
      Reply r = c.run();
      // A component that need not be refused may succeed or fail, but the two checks below apply
      // to it just the same.
      if (c.must_refuse) EXPECT_EQ(r.kind, Reply::Kind::Error) << what;
      EXPECT_FALSE(leaked(r)) << what << " " << r.value.dump();
      untouched(what);
    }
  }
}
