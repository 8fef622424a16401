/*
 * Tests which site folders the application agrees to work in, and how the review commands keep
 * their files inside them. resolve_site_folder accepts a project, a review workspace named by two
 * numbers, or a folder the user picked, and remembers picked ones in review/folders.json under the
 * data folder. The review commands resolve their site first-hand through the same rules, so tests
 * prepare folders, links and picks, then check the reply and the disk. Picks are shared by the
 * whole process, hence the guard object that clears them around a test.
 */
#include <gtest/gtest.h>

#include <set>

#include "env.hpp"
#include "preview/review.hpp"
#include "preview/site_folder.hpp"
#include "shell/capabilities.hpp"
#include "support/hostile_paths.hpp"

using namespace tavlo;
using namespace tavlo::test;
using shell::Reply;

namespace {
// Given for a folder that exists but is not accepted. A path that is missing, relative or a plain
// file gets a different text, so the tables can tell the two reasons apart.
const std::string kRefused =
    "Scegli di nuovo la cartella del sito: l'app lavora solo nelle cartelle che hai scelto tu.";

// What the open dialog returned during this run, recorded by the shell as its dialog does.
struct Picks {
  // The picks are kept by the shell, not by this object, so they are cleared at both ends: one
  // left by an earlier test would admit a folder that this test expects to be refused.
  Picks() { shell::clear_picked_paths(); }
  ~Picks() { shell::clear_picked_paths(); }
  void pick(const fs::path& p) { shell::add_picked_path(p); }
};

// Returns git's output with its error text mixed in, so a failing git shows up in the comparison.
// The exit status is dropped and a shell that cannot start gives an empty string. The folder is
// put in single quotes, so it may contain spaces but not a single quote.
std::string git(const fs::path& dir, const std::string& args) {
  std::string cmd = "git -C '" + dir.string() + "' " + args + " 2>&1";
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  char buf[512];
  while (f && fgets(buf, sizeof buf, f)) out += buf;
  if (f) ::pclose(f);
  return out;
}
}  // namespace

// Accepts exactly one hyphen with 1 to 20 digits on each side. The first long number has 20 digits
// and passes, the second has 21 and fails.
TEST(SiteFolder, DigitsPair) {
  struct Case { const char* name; bool ok; } cases[] = {
      {"123-456", true}, {"1-2", true}, {"12345678901234567890-1", true}, {"123-", false}, {"-456", false},
      {"1-2-3", false},  {"123", false}, {"123456789012345678901-1", false}, {"1a-2", false}, {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(preview::digits_pair(c.name), c.ok) << c.name;
}

TEST(SiteFolder, ResolveTable) {
  ProjectEnv env;
  Picks picks;
  std::string root = (env.home / "Tavlo").string();
  fs::create_directories(root + "/Acme/Sito/src");
  fs::path sites = env.tmp / "Siti";
  fs::create_directories(sites / "negozio");
  fs::create_directories(sites / "altro");
  write_text(sites / "file.txt", "x");
  // These folders really exist, so the rows for the badly named ones prove that the name is
  // refused, not that the folder is absent. The sub folder also shows that a valid workspace does
  // not admit what lies inside it.
  for (auto sub : {"review/123-456/sub", "review/123-", "review/-456", "review/1-2-3",
                   "review/123456789012345678901-1", "stores"})
    fs::create_directories(env.data / sub);
  // The configuration, cache and state folders lie outside the data folder, so each needs its own
  // place in the refusal rule.
  fs::create_directories(env.home / ".config/app.tavlo.desk/x");
  fs::create_directories(env.home / ".cache/app.tavlo.desk");
  fs::create_directories(env.home / ".local/state/app.tavlo.desk/logs");
  // Neither the scope nor the remembered list lets a path inside the application's folders through.
  for (auto p : {env.data / "review/123-", env.data / "stores", env.home / ".config/app.tavlo.desk/x",
                 env.home / ".cache/app.tavlo.desk", env.home / ".local/state/app.tavlo.desk/logs"})
    picks.pick(p);
  fs::create_directories(env.data / "review");
  // Writes the remembered list by hand with two application folders in it. If the list alone were
  // believed, both would be accepted below.
  write_text(env.data / "review/folders.json",
             json::array({(env.data / "review/-456").string(), (env.home / ".config/app.tavlo.desk").string()}).dump());

  // An empty error marks a row that must be accepted, and outside is compared for those rows
  // alone. It is false for a project and true for a workspace, although nobody picked the
  // workspace.
  struct Case { std::string path; std::string error; bool outside; } cases[] = {
      {root + "/Acme/Sito", "", false},
      {root + "/Acme/Sito/", "", false},
      {root + "/Acme", kRefused, true},  // not picked (yet)
      {root + "/Acme/Sito/src", kRefused, true},
      {"Sito", "la cartella del sito non esiste: Sito", true},
      {(sites / "file.txt").string(), "la cartella del sito non esiste: " + (sites / "file.txt").string(), true},
      {(sites / "missing").string(), "la cartella del sito non esiste: " + (sites / "missing").string(), true},
      {(sites / "../Siti/negozio").string(), kRefused, true},
      {(sites / "negozio").string(), kRefused, true},
      {(env.data / "review/123-456").string(), "", true},
      {(env.data / "review").string(), kRefused, true},
      {(env.data / "review/123-").string(), kRefused, true},
      {(env.data / "review/-456").string(), kRefused, true},
      {(env.data / "review/1-2-3").string(), kRefused, true},
      {(env.data / "review/123456789012345678901-1").string(), kRefused, true},
      {(env.data / "review/123-456/sub").string(), kRefused, true},
      {(env.data / "stores").string(), kRefused, true},
      {(env.home / ".config/app.tavlo.desk").string(), kRefused, true},
      {(env.home / ".config/app.tavlo.desk/x").string(), kRefused, true},
      {(env.home / ".cache/app.tavlo.desk").string(), kRefused, true},
      {(env.home / ".local/state/app.tavlo.desk/logs").string(), kRefused, true},
  };
  for (auto& c : cases) {
    auto r = preview::resolve_site_folder(*env.app, c.path);
    if (c.error.empty()) {
      // The message asks for r.error() just when the assertion fails, because gtest evaluates the
      // streamed part in the failing branch. On success there is no error to read.
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error();
      // The folder keeps the caller's spelling, so the trailing slash of the second row is still
      // there.
      EXPECT_EQ(r->folder.string(), c.path);
      EXPECT_EQ(r->outside_projects, c.outside) << c.path;
    } else {
      // A path accepted by mistake shows as "<ok>" in the failure text, since a successful result
      // has no error to ask for.
      EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.error) << c.path;
    }
  }

  ::unsetenv("HOME");
  // This comes after the table because the rows need HOME. The folder exists, yet the missing home
  // is reported rather than the refusal for a folder that was not picked.
  EXPECT_EQ(preview::resolve_site_folder(*env.app, (sites / "negozio").string()).error(), "cartella home non trovata");
  auto no_data = TestApp::make({});
  // Without a data folder there is nowhere to look for workspaces or the remembered list, and that
  // has an error of its own.
  EXPECT_EQ(preview::resolve_site_folder(*no_data, (sites / "negozio").string()).error(),
            "no application data directory");
}

// A folder that is a link is judged by where it really leads: a picked link into the application's own folders
// is refused, and a link that stands in the projects root is no project folder.
TEST(SiteFolder, LinksAreJudgedByTheirRealPath) {
  ProjectEnv env;
  Picks picks;
  fs::create_directories(env.data / "stores");
  fs::create_directories(env.data / "review/12-34");
  fs::create_directories(env.home / ".config/app.tavlo.desk");
  fs::create_directories(env.tmp / "Siti");
  fs::path elsewhere = env.tmp / "altrove";
  fs::create_directories(elsewhere);
  // Stops at Acme, leaving the name Sito free for a link that stands where a project would.
  fs::create_directories(env.home / "Tavlo/Acme");
  const fs::path to_stores = env.tmp / "Siti/negozio", to_config = env.tmp / "Siti/conf",
                 to_workspace = env.tmp / "Siti/ws", linked_project = env.home / "Tavlo/Acme/Sito",
                 to_elsewhere = env.tmp / "Siti/buono";
  fs::create_directory_symlink(env.data / "stores", to_stores);
  fs::create_directory_symlink(env.home / ".config/app.tavlo.desk", to_config);
  fs::create_directory_symlink(env.data / "review/12-34", to_workspace);
  fs::create_directory_symlink(elsewhere, linked_project);
  fs::create_directory_symlink(elsewhere, to_elsewhere);
  // The project link is left out on purpose, as it is picked further down. The other four are
  // picked, so the refusals of three of them come from where they lead, and the fourth shows that
  // a link to an ordinary folder is fine.
  for (const auto& p : {to_stores, to_config, to_workspace, to_elsewhere}) picks.pick(p);

  // The row with "/." spells the same link differently, and must not get past a check that looks
  // at the last component alone.
  struct Case { fs::path path; std::string error; bool outside; } cases[] = {
      {to_stores, kRefused, true},
      {to_stores / ".", kRefused, true},
      {to_config, kRefused, true},
      {to_workspace, kRefused, true},   // a workspace only by its own path
      {linked_project, kRefused, true},  // not a project, and not picked
      {to_elsewhere, "", true},
  };
  for (auto& c : cases) {
    auto r = preview::resolve_site_folder(*env.app, c.path.string());
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error();
      // The result carries both paths: folder is the link as the caller gave it, and real is the
      // place it leads to.
      EXPECT_EQ(r->folder, c.path);
      EXPECT_EQ(r->real, elsewhere);
      EXPECT_EQ(r->outside_projects, c.outside) << c.path;
    } else {
      EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.error) << c.path;
    }
  }
  // Picked, the linked project folder is a chosen folder: the narrower rules, never a project's.
  picks.pick(linked_project);
  // The same path was refused in the table above, so the pick is what admits it now. It must still
  // count as outside the projects, because its real place is not below the Tavlo folder.
  auto r = preview::resolve_site_folder(*env.app, linked_project.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->outside_projects);

  // The review files never reach the application's folders through the link.
  auto w = env.call_raw("review_write_file", "x", {{"x-site", to_stores.string()}, {"x-run", "r1"}, {"x-name", "a.json"}});
  EXPECT_EQ(w.kind, Reply::Kind::Error);
  EXPECT_EQ(w.error, kRefused);
  // .tavlo is the first folder a review write would create, so its absence shows that the refusal
  // came before anything was made.
  EXPECT_FALSE(fs::exists(env.data / "stores/.tavlo"));
  w = env.call_raw("review_write_file", "x", {{"x-site", to_elsewhere.string()}, {"x-run", "r1"}, {"x-name", "a.json"}});
  EXPECT_EQ(w.kind, Reply::Kind::Json) << w.error;
  // The write through the accepted link lands in the real folder, under .tavlo/review and the
  // run's name.
  EXPECT_EQ(read_text(elsewhere / ".tavlo/review/r1/a.json"), "x");
}

// A pick lasts for the run, while the list on disk lasts beyond it. Resolving a picked folder is
// what copies it from one to the other.
TEST(SiteFolder, PickedFoldersAreRememberedOnce) {
  ProjectEnv env;
  fs::path site = env.tmp / "Siti/negozio";
  fs::create_directories(site);
  fs::path list = env.data / "review/folders.json";
  {
    // The inner block stands for the first run: when it ends, the destructor clears the picks and
    // just the file on disk is left.
    Picks picks;
    EXPECT_EQ(preview::resolve_site_folder(*env.app, site.string()).error(), kRefused);
    // A refused folder must leave no trace, or asking once would be enough to have it admitted the
    // next time.
    EXPECT_FALSE(fs::exists(list));
    picks.pick(site);
    auto r = preview::resolve_site_folder(*env.app, site.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->outside_projects);
    EXPECT_EQ(read_text(list), json::array({site.string()}).dump());
    // Resolving a folder that is already listed must not write the file again. The unchanged time
    // shows that, where equal content alone would not.
    auto mtime = fs::last_write_time(list);
    ASSERT_TRUE(preview::resolve_site_folder(*env.app, site.string()));
    EXPECT_EQ(fs::last_write_time(list), mtime);
    EXPECT_EQ(read_text(list), "[\"" + site.string() + "\"]");
    // The same folder written differently is remembered by its own text.
    picks.pick(site.string() + "/");
    ASSERT_TRUE(preview::resolve_site_folder(*env.app, site.string() + "/"));
    // Entries are kept in the order they were added, and the form with a slash is a second entry
    // beside the first.
    EXPECT_EQ(preview::chosen_site_folders(env.data), (std::vector<std::string>{site.string(), site.string() + "/"}));
  }
  // A later run: nothing is picked, the list still admits it (compared component by component).
  Picks none;
  // Two trailing slashes match neither stored entry as text, so a plain string comparison would
  // refuse this path.
  auto again = preview::resolve_site_folder(*env.app, site.string() + "//");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->outside_projects);
}

TEST(SiteFolder, MalformedListCountsAsEmpty) {
  ProjectEnv env;
  Picks picks;
  fs::path site = env.tmp / "Siti/negozio";
  fs::create_directories(site);
  fs::path list = env.data / "review/folders.json";
  // Three ways to be malformed: valid JSON that is not an array, text that is not JSON, and an
  // array whose items are not strings. None of them may raise an error or yield an entry.
  for (std::string bad : {"{\"a\":1}", "not json", "[1,2]"}) {
    write_text(list, bad);
    EXPECT_TRUE(preview::chosen_site_folders(env.data).empty()) << bad;
  }
  // The last malformed content is still on disk here. Remembering a new folder replaces it with a
  // proper list instead of failing or adding to it.
  picks.pick(site);
  ASSERT_TRUE(preview::resolve_site_folder(*env.app, site.string()));
  EXPECT_EQ(read_text(list), json::array({site.string()}).dump());
}

// Creates the workspace folder for a company and an instance, named by the two numbers with a
// hyphen between them, and returns its path. Calling it again returns the same folder with its
// content kept.
TEST(ReviewWorkspace, CreatesAndKeeps) {
  ProjectEnv env;
  auto r = env.call("review_workspace", {{"company", "123"}, {"instance", "45"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.value, (env.data / "review/123-45").string());
  write_text(env.data / "review/123-45/keep.txt", "k");
  EXPECT_EQ(env.call("review_workspace", {{"company", "123"}, {"instance", "45"}}).value, r.value);
  EXPECT_EQ(read_text(env.data / "review/123-45/keep.txt"), "k");
  // One digit more than the 20 that a folder name may have on each side, so such a workspace could
  // be created but not resolved later.
  const std::string long_id(21, '1');
  // A lenient number parser would take "+1", " 1" and "-1", so the digits must be checked one by
  // one. An instance of "-1" would give the folder name "1--1", which has two hyphens.
  for (auto [c, i] : {std::pair<std::string, std::string>{"12a", "1"}, {"", "1"}, {"1", long_id}, {"+1", "1"},
                      {" 1", "1"}, {"1", "-1"}})
    EXPECT_EQ(error_of(env.call("review_workspace", {{"company", c}, {"instance", i}})), "company o istanza non valide");
}

TEST(ReviewFiles, WriteAndReadRun) {
  ProjectEnv env;
  // A workspace is accepted as a site without any pick, so this test needs no Picks object.
  auto ws = env.call("review_workspace", {{"company", "7"}, {"instance", "8"}}).value.get<std::string>();
  std::string run = "20250101-120000";
  // Sends the site, run and file name as headers, leaving the body for the file's raw bytes.
  auto write = [&](const std::string& site, const std::string& r, const std::string& name, std::string body) {
    return env.call_raw("review_write_file", std::move(body), {{"x-site", site}, {"x-run", r}, {"x-name", name}});
  };
  // A run without a folder is an error here, so a caller can tell an unknown run from one that has
  // no notes.
  EXPECT_EQ(error_of(env.call("review_read_notes", {{"site", ws}, {"run", run}})), "No such file or directory");
  // The Markdown and image files are accepted for writing but must not appear among the notes.
  // b.json comes twice to show that an existing file can be written again.
  for (auto name : {"README.md", "a.json", "b.json", "a-element.png", "b.json"})
    ASSERT_EQ(write(ws, run, name, std::string("v:") + name).kind, Reply::Kind::Json) << name;
  write(ws, run, "b.json", "second");
  // Both files are put on disk directly. One has a name starting with a dot and the other holds
  // invalid UTF-8, and reading the run must skip them without losing the good notes.
  write_text(fs::path(ws) / ".tavlo/review" / run / ".hidden.json", "h");
  write_text(fs::path(ws) / ".tavlo/review" / run / "bad.json", "\xff");
  auto notes = env.call("review_read_notes", {{"site", ws}, {"run", run}});
  EXPECT_EQ(notes.value, json::parse(R"([["a.json","v:a.json"],["b.json","second"]])"));

  // The site header is URI-encoded.
  std::string encoded;
  // Only the slashes are encoded, which is enough to show that the site is decoded before it is
  // resolved: the undecoded text would not be an absolute path.
  for (char c : ws) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  EXPECT_EQ(write(encoded, run, "c.json", "c").kind, Reply::Kind::Json);

  // A run id becomes a folder name, so spaces, dots, slashes and underscores are refused, as are
  // an empty id and one of 41 characters. Reading and writing must both apply this, since each
  // builds a path from it.
  for (std::string bad : {std::string("2025 01"), std::string("../x"), std::string("run_1"), std::string(41, 'a'),
                          std::string()}) {
    EXPECT_EQ(error_of(write(ws, bad, "a.json", "x")), std::string("sessione non valida: ") + bad);
    EXPECT_EQ(error_of(env.call("review_read_notes", {{"site", ws}, {"run", bad}})),
              std::string("sessione non valida: ") + bad);
  }
  // File names may not be empty, start with a dot, contain a slash or a space, or reach 81
  // characters.
  for (std::string bad : {std::string("x/y.json"), std::string(), std::string(".json"), std::string("../x.json"),
                          std::string("a b.json"), std::string(81, 'a')})
    EXPECT_EQ(error_of(write(ws, "newrun", bad, "x")), "nome di file non valido: " + bad);
  // A header that is not visible ASCII reads as empty.
  EXPECT_EQ(error_of(write(ws, "newrun", "é.json", "x")), "nome di file non valido: ");
  // None of the refused names left the run folder behind, so the name is checked before any folder
  // is created.
  EXPECT_FALSE(fs::exists(fs::path(ws) / ".tavlo/review/newrun"));
  EXPECT_EQ(error_of(write("/nowhere", run, "a.json", "x")), "la cartella del sito non esiste: /nowhere");
  // The request has no site, run or name at all, yet the body is what gets reported, so its kind
  // is checked first.
  auto js = invoke(*env.app, env.entry("review_write_file"), json_request("review_write_file", json::object()));
  EXPECT_EQ(error_of(js), "expected the file's bytes");
}

TEST(ReviewFiles, LinkedAppFoldersAreRefused) {
  ProjectEnv env;
  Picks picks;
  fs::path outside = env.tmp / "outside";
  fs::create_directories(outside);
  // The link is placed once at .tavlo itself and once a level deeper, so that checking just the
  // first folder would not be enough.
  struct Case { const char* link; } cases[] = {{".tavlo"}, {".tavlo/review"}};
  for (auto& c : cases) {
    fs::path site = env.tmp / "sites" / fs::path(c.link).filename().string().append("-site");
    // For ".tavlo" the parent is empty and this creates the site alone. For ".tavlo/review" it
    // creates a real .tavlo, so the link is the last part of the path in both cases.
    fs::create_directories(site / fs::path(c.link).parent_path());
    fs::create_directory_symlink(outside, site / c.link);
    // The site is picked, so it passes the folder rules and the refusal must come from the link
    // inside it.
    picks.pick(site);
    auto r = env.call_raw("review_write_file", "x", {{"x-site", site.string()}, {"x-run", "r1"}, {"x-name", "a.json"}});
    EXPECT_EQ(r.kind, Reply::Kind::Error) << c.link;
    EXPECT_EQ(env.call("review_read_notes", {{"site", site.string()}, {"run", "r1"}}).kind, Reply::Kind::Error);
  }
  // Checked after both cases: neither the writes nor the reads created anything at the far end of
  // the links.
  EXPECT_TRUE(fs::is_empty(outside));

  // A linked .git/info: the write succeeds, the exclude file outside stays untouched.
  fs::path site = env.tmp / "sites/git-site";
  fs::create_directories(site);
  git(site, "init -q");
  // Clears the name in case git init created the folder, because a link cannot be made over an
  // existing entry.
  fs::remove_all(site / ".git/info");
  write_text(outside / "exclude", "mine\n");
  fs::create_directory_symlink(outside, site / ".git/info");
  picks.pick(site);
  auto r = env.call_raw("review_write_file", "x", {{"x-site", site.string()}, {"x-run", "r1"}, {"x-name", "a.json"}});
  // Adding the exclude rule is a side task of the write: when it cannot be done, the review file
  // is still stored and the reply is a success.
  EXPECT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(read_text(outside / "exclude"), "mine\n");
}

TEST(ReviewFiles, GitExcludeAddedOnce) {
  ProjectEnv env;
  Picks picks;
  auto write = [&](const fs::path& site) {
    return env.call_raw("review_write_file", "{}", {{"x-site", site.string()}, {"x-run", "r1"}, {"x-name", "n.json"}});
  };
  // The exact text added to a repository's exclude file: a comment line of 46 bytes and the rule
  // of 8, which gives the 54 checked below. A comparison with the whole file then catches a
  // missing or doubled line feed.
  const std::string block = "# Tavlo App: le segnalazioni passate a Claude\n.tavlo/\n";
  ASSERT_EQ(block.size(), 54u);

  fs::path repo = env.tmp / "repo";
  fs::create_directories(repo);
  git(repo, "init -q");
  fs::path exclude = repo / ".git/info/exclude";
  write_text(exclude, "# mine\n*.log");  // no final line feed
  picks.pick(repo);
  ASSERT_EQ(write(repo).kind, Reply::Kind::Json);
  ASSERT_EQ(write(repo).kind, Reply::Kind::Json);
  // Two writes add the block once. A line feed is put in first, as otherwise the comment would be
  // glued to "*.log" and spoil the user's own rule.
  EXPECT_EQ(read_text(exclude), "# mine\n*.log\n" + block);
  // git itself now ignores the application's folder.
  write_text(repo / "index.html", "x");
  // Without the rule, the status would also list .tavlo/ as untracked, since the writes above put
  // a note there.
  EXPECT_EQ(git(repo, "status --porcelain"), "?? index.html\n");

  fs::path missing_info = env.tmp / "repo2";
  fs::create_directories(missing_info);
  git(missing_info, "init -q");
  // Not every repository has an info folder, so the write has to create it, and the exclude file
  // then holds the block alone.
  fs::remove_all(missing_info / ".git/info");
  picks.pick(missing_info);
  ASSERT_EQ(write(missing_info).kind, Reply::Kind::Json);
  EXPECT_EQ(read_text(missing_info / ".git/info/exclude"), block);

  fs::path spaced = env.tmp / "repo3";
  fs::create_directories(spaced / ".git/info");
  // The rule is already there with spaces around it and a carriage return at the end. Lines are
  // compared after trimming, so it counts as present and the file stays byte for byte the same.
  write_text(spaced / ".git/info/exclude", "x\r\n  .tavlo/  \r\n");
  picks.pick(spaced);
  ASSERT_EQ(write(spaced).kind, Reply::Kind::Json);
  EXPECT_EQ(read_text(spaced / ".git/info/exclude"), "x\r\n  .tavlo/  \r\n");

  fs::path latin1 = env.tmp / "repo4";
  fs::create_directories(latin1 / ".git/info");
  // E9 alone is a letter in Latin-1 but not valid UTF-8. The file is left as it is, because
  // rewriting it as text could damage the user's bytes, and the review file is still written.
  write_text(latin1 / ".git/info/exclude", "caf\xe9\n");
  picks.pick(latin1);
  ASSERT_EQ(write(latin1).kind, Reply::Kind::Json);
  EXPECT_EQ(read_text(latin1 / ".git/info/exclude"), "caf\xe9\n");

  fs::path plain = env.tmp / "plain";
  fs::create_directories(plain);
  picks.pick(plain);
  ASSERT_EQ(write(plain).kind, Reply::Kind::Json);
  // A folder that is not a repository must not start to look like one.
  EXPECT_FALSE(fs::exists(plain / ".git"));

  fs::path worktree = env.tmp / "worktree";
  fs::create_directories(worktree);
  // In a linked worktree .git is a file that points elsewhere, so there is no info folder below
  // it. The file must not be changed or replaced by a folder.
  write_text(worktree / ".git", "gitdir: /elsewhere\n");
  picks.pick(worktree);
  ASSERT_EQ(write(worktree).kind, Reply::Kind::Json);
  EXPECT_EQ(read_text(worktree / ".git"), "gitdir: /elsewhere\n");
}

// Every way a caller might try to point a command outside its folder, through the commands as the
// dispatcher runs them.
TEST(PathSafety, RefusalTable) {
  ProjectEnv env;
  Picks picks;
  auto p = env.create("Acme", "Sito");
  fs::path outside = env.tmp / "outside";
  fs::create_directories(outside);
  // Two links lead to the same outside folder: one inside the project's .tavlo, and the site's
  // whole review folder. One check at the end then covers both.
  fs::create_directory_symlink(outside, p + "/.tavlo/linked");
  fs::path site = env.tmp / "site";
  fs::create_directories(site / ".tavlo");
  fs::create_directory_symlink(outside, site / ".tavlo/review");
  picks.pick(site);
  fs::path ws = env.data / "review/1-2";
  // The name 1-2 makes this a workspace, so rows using it pass the site check and fail for their
  // run or file name.
  fs::create_directories(ws);
  std::string root = (env.home / "Tavlo").string();

  // Each row has one fault, and its exact text shows which check caught it. The run ".." is
  // reported as a bad session although the site's review folder is a link, so names are checked
  // before folders are opened. The name "a%2Fb.json" appears undecoded in its error, while x-rel
  // and x-site are decoded. "Too many levels of symbolic links" is the system's text for ELOOP.
  struct Case {
    std::string command;
    json args;                       // JSON commands
    std::vector<shell::Header> hdr;  // raw-body commands
    std::string error;               // empty: any failure text
  } cases[] = {
      // traversal
      {"project_read", {{"path", p}, {"rel", "../../x"}}, {}, "percorso non valido: ../../x"},
      {"project_read", {{"path", p + "/.."}, {"rel", "x"}}, {}, "progetto non valido: " + p + "/.."},
      {"project_remove", {{"path", p}, {"rel", ".tavlo/../../x"}}, {}, "percorso non permesso: .tavlo/../../x"},
      {"project_write", {}, {{"x-path", p}, {"x-rel", ".tavlo/%2E%2E/%2E%2E/x"}}, "percorso non permesso: .tavlo/../../x"},
      {"review_write_file", {}, {{"x-site", site.string()}, {"x-run", ".."}, {"x-name", "a.json"}}, "sessione non valida: .."},
      {"review_write_file", {}, {{"x-site", site.string() + "/../site"}, {"x-run", "r"}, {"x-name", "a.json"}}, kRefused},
      {"review_read_notes", {{"site", ws.string() + "/../1-2"}, {"run", "r"}}, {}, kRefused},
      // separators
      {"project_write", {}, {{"x-path", p}, {"x-rel", ".tavlo%5Cask.json"}}, ""},
      {"review_write_file", {}, {{"x-site", ws.string()}, {"x-run", "a/b"}, {"x-name", "a.json"}}, "sessione non valida: a/b"},
      {"review_write_file", {}, {{"x-site", ws.string()}, {"x-run", "r"}, {"x-name", "a%2Fb.json"}}, "nome di file non valido: a%2Fb.json"},
      // absolute paths
      {"project_read", {{"path", p}, {"rel", "/etc/passwd"}}, {}, "percorso non valido: /etc/passwd"},
      {"project_write", {}, {{"x-path", p}, {"x-rel", "%2Fetc%2Fx"}}, "percorso non permesso: /etc/x"},
      {"project_read", {{"path", "/etc"}, {"rel", "passwd"}}, {}, "progetto non valido: /etc"},
      {"review_read_notes", {{"site", "relative/site"}, {"run", "r"}}, {}, "la cartella del sito non esiste: relative/site"},
      // links
      {"project_write", {}, {{"x-path", p}, {"x-rel", ".tavlo/linked/x.json"}}, "Too many levels of symbolic links"},
      {"project_read", {{"path", p}, {"rel", ".tavlo/linked/x.json"}}, {}, "Too many levels of symbolic links"},
      {"project_remove", {{"path", p}, {"rel", ".tavlo/linked"}}, {}, "Too many levels of symbolic links"},
      {"review_write_file", {}, {{"x-site", site.string()}, {"x-run", "r"}, {"x-name", "a.json"}}, "Too many levels of symbolic links"},
      // reserved names and the application's own folders
      {"review_write_file", {}, {{"x-site", ws.string()}, {"x-run", "r"}, {"x-name", ".git"}}, "nome di file non valido: .git"},
      {"review_write_file", {}, {{"x-site", ws.string()}, {"x-run", "r"}, {"x-name", "."}}, "nome di file non valido: ."},
      {"project_write", {}, {{"x-path", p}, {"x-rel", ".claude/settings.json"}}, "percorso non permesso: .claude/settings.json"},
      {"project_write", {}, {{"x-path", root + "/Acme"}, {"x-rel", "CLAUDE.md"}}, "progetto non valido: " + root + "/Acme"},
      {"review_read_notes", {{"site", env.data.string()}, {"run", "r"}}, {}, kRefused},
      {"review_read_notes", {{"site", (env.data / "review").string()}, {"run", "r"}}, {}, kRefused},
  };
  for (auto& c : cases) {
    // Filled headers select the raw-body form, otherwise the arguments are sent as JSON, so a row
    // fills one of the two.
    Reply r = c.hdr.empty() ? env.call(c.command, c.args) : env.call_raw(c.command, "pwned", c.hdr);
    // The message reads the second header, so a row with headers needs at least two. In these rows
    // it is the path inside the project or the run.
    ASSERT_EQ(r.kind, Reply::Kind::Error) << c.command << " " << c.args << " " << (c.hdr.empty() ? "" : c.hdr[1].value);
    if (!c.error.empty()) EXPECT_EQ(r.error, c.error) << c.command << " " << c.args;
  }
  // An error reply alone does not prove that nothing happened, so the places the rows aimed at are
  // checked on disk too.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(env.tmp / "x"));
}

// The site folder that Claude runs, the iteration browser and the review files work in, against the
// shared table of hostile components: a project path whose last part would climb out is refused.
TEST(SiteFolder, HostileComponentsAreRefused) {
  // Nothing is picked in this test, so a path can be accepted just as a project.
  ProjectEnv env;
  Picks picks;
  const fs::path root = env.home / "Tavlo";
  fs::create_directories(root / "Acme/Sito");
  for (const auto& h : hostile_components()) {
    // A project folder that is itself a link is the real-path rule's case, tested with it.
    if (h.text.find(kHostileLink) != std::string::npos) continue;
    // The component is tried in place of the project and again below it. Read as "..", the first
    // would give the Tavlo folder and the second the Acme folder.
    for (std::string site : {(root / "Acme").string() + "/" + h.text, (root / "Acme/Sito").string() + "/" + h.text}) {
      auto r = preview::resolve_site_folder(*env.app, site);
      if (must_be_refused(h.text)) EXPECT_FALSE(r.has_value()) << h.label << " " << r->folder;
      // A harmless component may be accepted, but the real folder must still lie exactly two
      // levels below the root. Both sides are made canonical, so a link in the temporary folder's
      // own path does not upset the comparison.
      if (r) EXPECT_EQ(fs::canonical(r->folder).parent_path().parent_path(), fs::canonical(root)) << h.label;
    }
  }
}
