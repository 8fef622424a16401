// Finding the browser, the port file, the profile's preferences, and starting a real Chromium.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "browser/browser.hpp"
#include "shell/chromium/browser_process.hpp"
#include "shell/chromium/profile.hpp"
#include "browser/chromium_args.hpp"
#include "browser/fake_devtools.hpp"
#include "support/processes.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a test can name a nested path in an empty temp folder. The
// unnamed stream closes at the end of its statement, so the text is written and the file no longer
// open for writing when a script is later executed.
void write(const fs::path& p, const std::string& text, bool exec = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  if (exec) ::chmod(p.c_str(), 0755);
}

// A file that cannot be opened reads as an empty string, not an error. has_child relies on this: a
// process may end between the listing of /proc and the read of its stat file.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether some process has `pid` as its parent.
bool has_child(int pid) {
  for (auto& e : fs::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    // Of the entries in /proc, the process folders are those named with digits.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = read(e.path() / "stat");
    // The command name in stat stands in parentheses and may itself hold spaces or a ')', so the
    // fields are read from behind the last one. From "12 (a) b) S 7 ..." the rest starts at "S 7",
    // which gives state S and parent 7.
    auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 2));
    char state = 0;
    int parent = 0;
    if (rest >> state >> parent && parent == pid) return true;
  }
  return false;
}

}  // namespace

TEST(BrowserStatus, NamesTheBrowserFound) {
  test::TempDir d;
  auto root = d.path();
  // The search gets a root inside the temp folder, where nothing is installed at first, so the
  // name is null. An empty file at Chrome's place is then enough to be named, even without execute
  // permission.
  devtools::BrowserSearch s{root, (root / "bin").string()};
  EXPECT_EQ(browser::browser_status_value(s), (json{{"name", nullptr}}));
  write(root / "opt/google/chrome/chrome", "");
  EXPECT_EQ(browser::browser_status_value(s), (json{{"name", "Google Chrome"}}));
}

TEST(DevToolsActivePort, Lines) {
  using R = std::optional<std::pair<std::uint16_t, std::string>>;
  // Line one is the port and line two the path; both are trimmed, and further lines are ignored.
  // One plus sign and leading zeros are accepted, and the number must fit 16 bits: 0 passes, 65536
  // does not. The path must begin with /devtools/browser/, but nothing has to follow it.
  const std::pair<const char*, R> cases[] = {
      {"9222\n/devtools/browser/abc\n", R{{9222, "/devtools/browser/abc"}}},
      {"  9222 \r\n  /devtools/browser/abc  \r\n", R{{9222, "/devtools/browser/abc"}}},
      {"9222\n/devtools/browser/abc\nmore\n", R{{9222, "/devtools/browser/abc"}}},
      {"0\n/devtools/browser/\n", R{{0, "/devtools/browser/"}}},
      {"+80\n/devtools/browser/x", R{{80, "/devtools/browser/x"}}},
      {"0009222\n/devtools/browser/x", R{{9222, "/devtools/browser/x"}}},
      {"9222\n", std::nullopt},
      {"9222", std::nullopt},
      {"65536\n/devtools/browser/abc", std::nullopt},
      {"-1\n/devtools/browser/abc", std::nullopt},
      {"92a2\n/devtools/browser/abc", std::nullopt},
      {"++80\n/devtools/browser/abc", std::nullopt},
      {"9222\n/devtools/page/abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(browser::read_devtools_port(text), want) << text;
}

// Every quiet preference is set, whatever stood in its place, and the rest of the file is kept.
TEST(Preferences, QuietPreferencesAreSetAndTheRestKept) {
  // Builds the expected text from the same list that quiet_profile applies. Assigning through a
  // JSON pointer creates missing parents, and dump writes keys sorted, so the expected order does
  // not depend on the order in the input. A parent that holds text or a number would make the
  // assignment throw, which is why the cases below leave such parents out of what they pass in.
  auto quiet = [](json v) {
    for (const auto& [p, want] : shell::chromium::quiet_preferences()) v[json::json_pointer(std::string(p))] = want;
    return v.dump();
  };
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  // A parent that is no object, such as "translate":"on" or "autofill":[1], gives way to an
  // object, while a sibling like "x":[1] survives. A file that holds an array or unparsable text
  // stays as it is, but one that starts with the bytes ff fe, which are not UTF-8, is replaced by
  // a fresh set.
  const Case cases[] = {
      {std::nullopt, quiet(json::object())},
      {R"({"b":1,"translate":{"enabled":true,"x":[1]},"a":"é"})", quiet(json::parse(R"({"a":"é","b":1,"translate":{"x":[1]}})"))},
      {R"({"translate":"on"})", quiet(json::object())},
      {R"({"translate":7,"k":{}})", quiet(json::parse(R"({"k":{}})"))},
      {R"({"credentials_enable_service":true,"profile":{"name":"x"},"autofill":[1]})", quiet(json::parse(R"({"profile":{"name":"x"}})"))},
      // Already quiet: not rewritten (the spacing stays).
      {quiet(json::object()) + " ", quiet(json::object()) + " "},
      {"[1, 2]", "[1, 2]"},
      {"not json", "not json"},
      {"\xff\xfe{}", quiet(json::object())},
  };
  for (const auto& k : cases) {
    test::TempDir d;
    // Without a text, neither the file nor its Default folder exists, so quiet_profile has to make
    // both.
    if (k.before) write(d / "Default/Preferences", *k.before);
    shell::chromium::quiet_profile(d.path());
    EXPECT_EQ(read(d / "Default/Preferences"), k.after) << k.before.value_or("(none)");
  }
  // The password manager, autofill and sign-in are among them.
  const auto& list = shell::chromium::quiet_preferences();
  // The cases above compare the list with itself and would still pass if an entry were dropped
  // from it, so these three are pinned by name.
  for (const char* p : {"/credentials_enable_service", "/autofill/profile_enabled", "/signin/allowed"})
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const auto& q) { return q.first == p && q.second == false; })) << p;
}

TEST(PageTargets, OnlyPagesWithTextIds) {
  json list = json::array({{{"type", "page"}, {"targetId", "A"}},
                           {{"type", "iframe"}, {"targetId", "B"}},
                           {{"type", "page"}},
                           {{"type", "page"}, {"targetId", 5}},
                           {{"type", "page"}, {"targetId", "C"}}});
  // The iframe, the page without an id and the page whose id is the number 5 drop out; the order
  // of the rest is kept. A value that is not an array gives an empty result, as an empty array
  // does.
  EXPECT_EQ(browser::page_target_ids(list), (std::vector<std::string>{"A", "C"}));
  EXPECT_TRUE(browser::page_target_ids(json::array()).empty());
  EXPECT_TRUE(browser::page_target_ids(json::object()).empty());
}

TEST(ProfileBrowsers, RootsOfTheTreesOnTheProfile) {
  test::TempDir d;
  // After `sh -c script`, the next argument becomes $0 and the rest $1 onwards. The flag therefore
  // shows in the process's command line without changing what the script does.
  auto spawn = [](std::vector<std::string> args) {
    platform::ProcessOptions o;
    o.program = "/bin/sh";
    o.args = std::move(args);
    o.out = o.err = platform::Stdio::Null;
    return std::move(*platform::Process::spawn(o));
  };
  const auto flag = "--user-data-dir=" + (d / "p").string();
  // A root whose child carries the flag too, a process of a profile whose name only starts alike, and
  // a process that names the profile some other way.
  auto root = spawn({"-c", "sh -c 'sleep 30' child " + std::string("'") + flag + "' ; sleep 30", "root", flag});
  auto other = spawn({"-c", "sleep 30", "other", flag + "x"});
  auto mention = spawn({"-c", "sleep 30", "mention", (d / "p").string()});
  // The child must be running before the scan; otherwise the root would be the one process with
  // the flag, and the test would not show that a child is left out in favour of its root. The
  // second sleep in the root's script keeps the outer shell alive as the parent.
  ASSERT_TRUE(test::eventually([&] { return has_child(root.pid()); })) << "the root's child never started";
  auto roots = browser::profile_browser_roots(d / "p", 0);
  EXPECT_EQ(roots, (std::vector<int>{root.pid()}));
  // The application's own process is never a stale browser.
  auto without_self = browser::profile_browser_roots(d / "p", root.pid());
  // Just the absence of the root itself is checked; whether its child then counts as a root is
  // left open.
  EXPECT_EQ(std::count(without_self.begin(), without_self.end(), root.pid()), 0);
  for (auto* p : {&root, &other, &mention}) {
    p->kill_tree();
    (void)p->wait();
  }
}

TEST(Launch, EarlyEndsAndAMissingPort) {
  test::TempDir d;
  write(d / "exit3", "#!/bin/sh\nexit 3\n", true);
  write(d / "exit0", "#!/bin/sh\nexit 0\n", true);
  write(d / "silent", "#!/bin/sh\nexec sleep 30\n", true);
  auto r = browser::launch_browser(d / "exit3", d / "p1", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Il browser si è chiuso prima di aprire la porta di debug (codice di uscita 3).");
  // Handing over to a browser that already runs on the profile ends the new one with 0.
  r = browser::launch_browser(d / "exit0", d / "p2", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "La finestra della revisione è ancora aperta. Chiudila e riprova: la revisione ne ha bisogno.");
  r = browser::launch_browser(d / "missing", d / "p3", nullptr);
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message is left open and printed on failure.
  EXPECT_EQ(r.error().rfind("Couldn't start the browser: ", 0), 0u) << r.error();

  browser::LaunchOptions quick;
  // The silent script sleeps for 30 seconds and writes no port file, so a short wait makes the
  // launch give up after 600 ms.
  quick.port_wait = std::chrono::milliseconds(600);
  r = browser::launch_browser(d / "silent", d / "p4", nullptr, quick);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The browser didn't open its debugging port in time.");
  EXPECT_TRUE(test::eventually([&] { return browser::profile_browser_roots(d / "p4", 0).empty(); }))
      << "the silent browser still runs";

  // The profile folder cannot be made under a file.
  write(d / "file", "x");
  // The script would end with code 3 if it ran, so this message shows that the folder's failure is
  // what gets reported.
  r = browser::launch_browser(d / "exit3", d / "file/p", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Can't prepare the browser profile: ", 0), 0u) << r.error();
}

TEST(Launch, RealChromiumAttachesToAPage) {
  test::TempDir d;
  // The callback may run on another thread than the test's, so events is written and read under
  // mu.
  std::mutex mu;
  std::vector<json> events;
  auto s = browser::launch_browser("/usr/bin/chromium", d / "p",
                                   [&](json e) {
                                     std::lock_guard l(mu);
                                     events.push_back(std::move(e));
                                   },
                                   {test::chromium_test_args()});
  ASSERT_TRUE(s) << s.error();
  auto& session = **s;
  // The target is empty when the answer to the attach names no session, as the scripted browser
  // below shows, so text here means that a real session was attached.
  EXPECT_FALSE(session.session_target().empty());
  auto r = session.call("Runtime.evaluate", {{"expression", "location.href"}, {"returnByValue", true}}, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["result"]["value"], "about:blank");
  // Our switches in their order, after whatever the system's wrapper puts in front.
  std::string cmdline = read(fs::path("/proc") / std::to_string(session.pid()) / "cmdline");
  std::vector<std::string> args;
  // In /proc each argument ends with a NUL, the last one too. For "a\0b\0" the finds give 1 and 3,
  // the pushes "a" and "b", and i ends at 4, the size.
  for (std::size_t i = 0; i < cmdline.size();) {
    auto e = cmdline.find('\0', i);
    args.push_back(cmdline.substr(i, e - i));
    i = e + 1;
  }
  const std::vector<std::string> ours = {"--user-data-dir=" + (d / "p").string(), "--no-first-run",
                                         "--no-default-browser-check", "--window-size=1440,900"};
  auto at = std::find(args.begin(), args.end(), ours[0]);
  ASSERT_NE(at, args.end());
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), at));
  // Port 0 lets Chromium pick a free port, which it then writes to its port file; parallel
  // browsers cannot collide on a fixed number.
  EXPECT_NE(std::find(args.begin(), args.end(), "--remote-debugging-port=0"), args.end());
  // Chromium moves its switches in front of the start address in what it shows.
  EXPECT_NE(std::find(args.begin(), args.end(), "about:blank"), args.end());
  EXPECT_EQ(json::parse(read(d / "p/Default/Preferences"))["translate"]["enabled"], false);

  session.end_process();
  session.end_process();  // already ended: returns at once
  // The session is destroyed before the lock is taken, so a callback that still runs during the
  // teardown can get mu.
  s->reset();
  std::lock_guard l(mu);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (json{{"method", "closed"}}));
  // Two calls of end_process and the destruction could each report the end; the listener must hear
  // of it once.
  EXPECT_EQ(std::count(events.begin(), events.end(), json{{"method", "closed"}}), 1);
}

// A stand-in browser: writes the port file that the test names, then waits, like a browser would.
namespace {
// The script finds the profile folder in its --user-data-dir switch, stores its arguments there
// one to a line, and then writes the port file from FAKE_DEVTOOLS_PORT. A test must set that
// variable before it launches. The arguments are written before the port file, so they are
// complete by the time a launch has connected.
fs::path fake_browser(const test::TempDir& d) {
  write(d / "fake-browser",
        "#!/bin/sh\n"
        "for a in \"$@\"; do case \"$a\" in --user-data-dir=*) dir=\"${a#--user-data-dir=}\";; esac; done\n"
        "printf '%s\\n' \"$@\" > \"$dir/arguments\"\n"
        "printf '%s\\n/devtools/browser/fake\\n' \"$FAKE_DEVTOOLS_PORT\" > \"$dir/DevToolsActivePort\"\n"
        "exec sleep 30\n",
        true);
  return d / "fake-browser";
}
}  // namespace

TEST(Launch, AttachRulesAgainstAScriptedBrowser) {
  test::TempDir d;
  auto exe = fake_browser(d);
  struct Case {
    json targets;            // the "Target.getTargets" result
    // Makes Page.enable answer with an error, whose text must come back as the launch's own error.
    bool enable_fails;
    std::string want_target;  // "" when a new target must be created
    std::string error;        // "" for success
  };
  const Case cases[] = {
      // The first page decides, even when its id is not text and a later page would do.
      {json{{"targetInfos", {{{"type", "iframe"}, {"targetId", "X"}}, {{"type", "page"}}, {{"type", "page"}, {"targetId", "B"}}}}}, false, "", ""},
      {json{{"targetInfos", {{{"type", "other"}, {"targetId", "X"}}, {{"type", "page"}, {"targetId", "A"}}}}}, false, "A", ""},
      {json::object(), false, "", ""},
      {json{{"targetInfos", json::array()}}, false, "", ""},
      {json{{"targetInfos", {{{"type", "page"}, {"targetId", "A"}}}}}, true, "A", "nope"},
  };
  for (const auto& k : cases) {
    std::mutex mu;
    std::vector<json> calls;
    // Runs on the peer's thread, so calls is guarded by mu, and the inner block releases the lock
    // before the answer goes out.
    test::FakeDevTools peer([&](const json& m, const auto& send) {
      {
        std::lock_guard l(mu);
        calls.push_back(m);
      }
      const std::string method = m["method"];
      // A method without a line below gets an answer with its id alone, neither result nor error.
      // The launch accepts that, as the successful cases show for Page.enable.
      json r{{"id", m["id"]}};
      if (method == "Target.getTargets") r["result"] = k.targets;
      if (method == "Target.createTarget") r["result"] = {{"targetId", "NEW"}};
      if (method == "Target.attachToTarget") r["result"] = json::object();  // no sessionId
      if (method == "Page.enable" && k.enable_fails) r["error"] = {{"message", "nope"}};
      if (method == "Page.bringToFront") r["error"] = {{"message", "ignored"}};
      send(r.dump(), false);
    });
    ::setenv("FAKE_DEVTOOLS_PORT", std::to_string(peer.port()).c_str(), 1);
    // The cases share one profile folder. From the second on, a port file of the case before may
    // lie there, naming a peer that has gone, and it must not be taken for the new one.
    auto s = browser::launch_browser(exe, d / "p", nullptr);
    std::lock_guard l(mu);
    std::vector<std::string> methods;
    for (auto& c : calls) methods.push_back(c["method"]);
    // Without a usable page the launch must attach to the id that Target.createTarget returned,
    // which is NEW.
    const std::string target = k.want_target.empty() ? "NEW" : k.want_target;
    if (k.error.empty()) {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(methods.back(), "Page.bringToFront");  // its failure does not fail the launch
      EXPECT_EQ((*s)->session_target(), "");
      // With no session id in the attach answer, calls to the page still carry the field, as empty
      // text. The attach itself goes to the browser and carries no such field, as checked below.
      EXPECT_EQ(calls.back()["sessionId"], "");
      (*s)->end_process();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), k.error);
      EXPECT_TRUE(browser::profile_browser_roots(d / "p", 0).empty()) << "the browser was not ended";
    }
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "Target.createTarget"), k.want_target.empty() ? 1 : 0);
    auto attach = std::find_if(calls.begin(), calls.end(), [](const json& c) { return c["method"] == "Target.attachToTarget"; });
    ASSERT_NE(attach, calls.end());
    EXPECT_EQ((*attach)["params"], (json{{"flatten", true}, {"targetId", target}}));
    EXPECT_FALSE(attach->contains("sessionId"));
  }

  // A port file that names a port where nobody listens.
  {
    // The peer serves to obtain a port number from the system. The end of the block joins its
    // thread, so the port is closed before the launch tries it.
    test::FakeDevTools gone([](const json&, const auto&) {});
    const auto port = gone.port();
    gone.close();
    ::setenv("FAKE_DEVTOOLS_PORT", std::to_string(port).c_str(), 1);
  }
  auto s = browser::launch_browser(exe, d / "q", nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("Couldn't connect to the browser: ", 0), 0u) << s.error();
  EXPECT_TRUE(test::eventually([&] { return browser::profile_browser_roots(d / "q", 0).empty(); }))
      << "the browser was not terminated";
  ::unsetenv("FAKE_DEVTOOLS_PORT");
}

// The review browser starts as quietly as the web view, takes the arguments it is given (the
// application's proxy), and listens on the debugging port it reads back, whatever port those name:
// Chromium takes the last of a repeated switch.
TEST(Launch, QuietWithTheGivenArgumentsOnItsOwnPort) {
  test::TempDir d;
  auto exe = fake_browser(d);
  // The shortest exchange that lets a launch succeed: one page, one session id, and an empty
  // result for the rest.
  test::FakeDevTools peer([](const json& m, const auto& send) {
    json r{{"id", m["id"]}, {"result", json::object()}};
    if (m["method"] == "Target.getTargets") r["result"] = {{"targetInfos", {{{"type", "page"}, {"targetId", "A"}}}}};
    if (m["method"] == "Target.attachToTarget") r["result"] = {{"sessionId", "S"}};
    send(r.dump(), false);
  });
  ::setenv("FAKE_DEVTOOLS_PORT", std::to_string(peer.port()).c_str(), 1);
  browser::LaunchOptions options;
  options.extra_args = {"--proxy-server=http://127.0.0.1:9", "--remote-debugging-port=9222"};
  auto s = browser::launch_browser(exe, d / "p", nullptr, options);
  ::unsetenv("FAKE_DEVTOOLS_PORT");
  ASSERT_TRUE(s) << s.error();
  (*s)->end_process();
  std::vector<std::string> args;
  std::istringstream lines(read(d / "p/arguments"));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  for (const auto& flag : shell::chromium::quiet_browser_flags())
    EXPECT_EQ(std::count(args.begin(), args.end(), flag), 1) << flag;
  // With a repeated switch the last one wins, so a second --disable-features would cancel the
  // features named in the first. They must share one switch.
  EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const auto& a) { return a.starts_with("--disable-features="); }), 1);
  EXPECT_NE(std::find(args.begin(), args.end(), "--proxy-server=http://127.0.0.1:9"), args.end());
  // Searching from the back finds the occurrence that Chromium obeys. The given 9222 stands
  // earlier and loses to the launcher's own 0.
  auto port = std::find_if(args.rbegin(), args.rend(), [](const auto& a) { return a.starts_with("--remote-debugging-port="); });
  ASSERT_NE(port, args.rend());
  EXPECT_EQ(*port, "--remote-debugging-port=0");
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "about:blank");
}
