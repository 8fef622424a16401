// The review session and page commands through the command entries, against Debian's Chromium and a
// small site on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>

#include "browser/chromium_args.hpp"
#include "browser/fake_devtools.hpp"
#include "devtools/websocket_transport.hpp"
#include "iterate/commands.hpp"
#include "iterate/session.hpp"
#include "iterate/site_server.hpp"
#include "command/dispatch.hpp"
#include "shell/assets.hpp"
#include "support/desktop.hpp"
#include "support/processes.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TAVLO_SOURCE_DIR) / "tests/fixtures/overlay";

// A missing file gives an empty string, not an error, and the tests would then wait in vain for
// the overlay's "ready".
std::string overlay_source() {
  std::ifstream in(kFixtures / "overlay.js");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Width and height of a base64 PNG, from its IHDR.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& b64) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  // 64 characters of base64 give 48 bytes, twice what the header needs, so a large screenshot is
  // not decoded in full.
  for (char c : b64.substr(0, 64)) {
    auto v = abc.find(c);
    if (v == std::string::npos) break;
    // Each character adds six bits, and a byte is taken from the top as soon as eight are waiting.
    // For "iV" the twelve bits give 0x89 and leave four. Old bits fall off the top of acc, which
    // does no harm because the mask below keeps only the current byte.
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(char((acc >> bits) & 0xFF));
    }
  }
  // The text "PNG" starts at index 1, after the 0x89 byte. 24 bytes cover the signature (8), the
  // chunk's length and type (8), the width (4) and the height (4). {0, 0} stands for anything that
  // is not a PNG.
  if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
  auto be = [&](std::size_t i) {
    // Going through uint8_t first matters where char is signed: a byte above 127 would otherwise
    // extend its sign over the higher bits.
    return (std::uint32_t(std::uint8_t(bytes[i])) << 24) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[i + 3]));
  };
  return {be(16), be(20)};
}

// Signal 0 only asks whether the process exists. The test for a positive pid comes first because
// kill gives 0 and -1 a meaning of their own, and browser_pid returns -1 without a session. A
// process that has ended but was not waited for still counts as alive, so a false result also
// means it was reaped.
bool alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool has_method(const std::vector<json>& ms, const std::string& method) {
  return std::any_of(ms.begin(), ms.end(), [&](const json& m) { return m.value("method", "") == method; });
}

class ReviewSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings belong to the whole process, not to this test, so each test sets them here and
    // TearDown puts the defaults back. They must be in place before a start launches the browser.
    iterate::set_review_settings({{}, test::chromium_test_args()});
    for (auto& e : iterate::iterate_commands()) entries.emplace(std::string(e.name), e);
  }
  void TearDown() override {
    // This also runs after a failed assertion, so a test that stops halfway does not leave its
    // browser running for the next one.
    iterate::close_review_session();
    iterate::set_review_settings({});
  }

  // Goes through the same command entry as a request from the interface and waits for the reply.
  // An unknown command name throws from the map.
  shell::Reply run(const std::string& name, json args = json::object()) {
    return test::invoke(*app, entries.at(name), test::json_request(name, std::move(args)));
  }
  // Starts a review of `url` with a new channel; returns the channel id.
  std::uint64_t start(const std::string& url, const std::string& site = "site1") {
    // The channel is made first because the start needs it to send events to. Its id stays useful
    // after a failed start, since the checks here do not stop the test.
    auto ch = app->new_channel();
    auto r = run("iterate_start", {{"site", site}, {"url", url}, {"overlay", overlay_source()}, {"events", ch}});
    EXPECT_EQ(r.kind, shell::Reply::Kind::Json) << r.error;
    EXPECT_EQ(r.value, nullptr);
    return ch[std::string(shell::Channel::key)].get<std::uint64_t>();
  }
  // Together with fails, this checks the kind of the reply before handing back its content, so an
  // unexpected answer is reported with the command's name.
  json ok(const std::string& name, json args = json::object()) {
    auto r = run(name, std::move(args));
    EXPECT_EQ(r.kind, shell::Reply::Kind::Json) << name << ": " << r.error;
    return r.value;
  }
  std::string fails(const std::string& name, json args = json::object()) {
    auto r = run(name, std::move(args));
    EXPECT_EQ(r.kind, shell::Reply::Kind::Error) << name << " answered " << r.value.dump();
    return r.error;
  }
  // Waits for the overlay's "ready" of the loaded page.
  void wait_ready(std::uint64_t channel) {
    auto ms = app->wait_channel(channel, [](const std::vector<json>& m) { return has_method(m, "Runtime.bindingCalled"); }, 15s);
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a timeout.
    // The wait may also end without the message, so the condition is checked again.
    ASSERT_TRUE(has_method(ms, "Runtime.bindingCalled")) << json(ms).dump(1);
  }
  // The pid of the review browser of the open session.
  int browser_pid() {
    auto s = iterate::current_review_session();
    return s ? (*s)->pid() : -1;
  }

  // Declared before app, which is built from its path. Members go in reverse order, so the folder
  // is removed after the fixture has let go of the app.
  test::TempDir data;
  std::shared_ptr<test::TestApp> app = test::TestApp::make(data.path());
  test::SiteServer site{kFixtures / "site"};
  std::map<std::string, cmd::CommandEntry> entries;
};

}  // namespace

TEST_F(ReviewSessionTest, RefusalsBeforeAnyBrowser) {
  EXPECT_EQ(ok("browser_status"), (json{{"name", "Chromium"}}));
  auto ch = app->new_channel();
  auto args = [&](std::string site, std::string url) {
    return json{{"site", site}, {"url", url}, {"overlay", ""}, {"events", ch}};
  };
  // All of these starts are refused from their arguments alone, which is why the test needs no
  // page and no browser.
  EXPECT_EQ(fails("iterate_start", args("s", "localhost")), "Not a web address: localhost");
  EXPECT_EQ(fails("iterate_start", args("s", "http://example.com/")),
            "Only https pages open for a review, or http on this computer (localhost), not http://example.com/");
  EXPECT_EQ(fails("iterate_start", args("a-b", site.url("/"))), "Not a site id: a-b");
  EXPECT_EQ(fails("iterate_start", args("", site.url("/"))), "Not a site id: ");
  // One letter too many: the id of 64 letters used further down passes this check and gets as far
  // as the search for a browser.
  EXPECT_EQ(fails("iterate_start", args(std::string(65, 'a'), site.url("/"))), "Not a site id: " + std::string(65, 'a'));
  EXPECT_EQ(fails("iterate_start", {{"site", "s"}, {"url", site.url("/")}, {"overlay", ""}}),
            "invalid args `events` for command `iterate_start`: command iterate_start missing required key events");

  // No browser anywhere.
  test::TempDir empty;
  // The search now looks in an empty folder, so it finds nothing even on a computer with a browser
  // installed. TearDown restores the settings.
  iterate::set_review_settings({{empty.path(), ""}, {}});
  EXPECT_EQ(ok("browser_status"), (json{{"name", nullptr}}));
  EXPECT_EQ(fails("iterate_start", args(std::string(64, 'a'), site.url("/"))),
            "Su questo computer non c'è Chrome, Edge o Brave: serve uno dei tre per la revisione.");

  // Without a session: every page command but stop refuses; a refused address wins over that.
  const char* none = "Il sito non è aperto nella finestra della revisione.";
  // Stopping with nothing open is a success, so the interface may call it without knowing the
  // state.
  EXPECT_EQ(ok("iterate_stop"), nullptr);
  EXPECT_EQ(fails("iterate_front"), none);
  EXPECT_EQ(fails("iterate_eval", {{"expression", "1"}}), none);
  EXPECT_EQ(fails("iterate_screenshot"), none);
  EXPECT_EQ(fails("iterate_viewport", {{"width", 800}, {"mobile", false}}), none);
  EXPECT_EQ(fails("iterate_navigate", {{"url", site.url("/")}}), none);
  // The address is judged before the session is looked up, so this reports the bad address and not
  // the closed window.
  EXPECT_EQ(fails("iterate_navigate", {{"url", "ftp://x/"}}),
            "Only https pages open for a review, or http on this computer (localhost), not ftp://x/");
  // rfind with position 0 tests only the start of the text, as the rest is the parser's own
  // wording. Arguments are read before the session is looked up, so these errors come even though
  // nothing is open.
  EXPECT_EQ(fails("iterate_eval", {{"expression", "1"}, {"context", 2.5}}).rfind("invalid args `context` for command `iterate_eval`: ", 0), 0u);
  // A clip is either four numbers in an array or an object with all four fields. Three numbers, or
  // an object without its height, are refused.
  EXPECT_EQ(fails("iterate_screenshot", {{"clip", {1, 2, 3}}}).rfind("invalid args `clip` for command `iterate_screenshot`: ", 0), 0u);
  EXPECT_EQ(fails("iterate_screenshot", {{"clip", {{"x", 0}, {"y", 0}, {"width", 5}}}}).rfind("invalid args `clip`", 0), 0u);
  EXPECT_EQ(fails("iterate_viewport", {{"width", -1}, {"mobile", false}}).rfind("invalid args `width`", 0), 0u);
}

TEST_F(ReviewSessionTest, ASiteUnderReview) {
  const auto channel = start(site.url("/?from=test"));
  // The overlay runs in its own world and speaks through the binding; the page's failures arrive as
  // records, its noise not at all.
  auto ready = [](const std::vector<json>& ms) {
    // The order of the messages is not fixed, so the test waits until it has both the overlay's
    // "ready" and the two failed requests. Adding the result of the comparison counts the
    // failures.
    int failed = 0;
    bool binding = false;
    for (const auto& m : ms) {
      failed += m.value("method", "") == "Network.failed";
      binding = binding || m.value("method", "") == "Runtime.bindingCalled";
    }
    return binding && failed >= 2;
  };
  auto messages = app->wait_channel(channel, ready, 15s);
  ASSERT_TRUE(ready(messages)) << json(messages).dump(1);
  // The overlay's own message tells which execution context it runs in. The id is kept for
  // evaluating code in that world further down.
  std::int64_t context = 0;
  std::vector<json> failures;
  int navigations = 0, console_errors = 0;
  for (const auto& m : messages) {
    const std::string method = m.value("method", "");
    if (method == "Runtime.bindingCalled") {
      EXPECT_EQ(m["params"]["name"], "__tavloReview");
      // The payload is a string that itself holds JSON, so it has to be parsed a second time.
      EXPECT_EQ(json::parse(m["params"]["payload"].get<std::string>())["kind"], "ready");
      EXPECT_TRUE(m.contains("sessionId"));
      context = m["params"]["executionContextId"];
    } else if (method == "Network.failed") {
      failures.push_back(m["params"]);
    } else if (method == "Page.frameNavigated") {
      ++navigations;
      EXPECT_FALSE(m["params"]["frame"].contains("parentId"));
    } else if (method == "Runtime.consoleAPICalled") {
      ++console_errors;
      EXPECT_EQ(m["params"]["type"], "error");
    } else {
      // Any other kind of message fails the test, which is how the page's ordinary console lines
      // and successful requests are shown to be filtered out.
      EXPECT_TRUE(method == "Runtime.exceptionThrown") << m.dump();
    }
  }
  EXPECT_EQ(navigations, 1);
  EXPECT_EQ(console_errors, 1);
  EXPECT_NE(std::find(failures.begin(), failures.end(),
                      json{{"url", site.url("/missing.png")}, {"status", 404}, {"error", ""}}),
            failures.end())
      << json(failures).dump();
  // Chromium refuses port 9 by itself, before connecting. There is no response, so the status is 0
  // and the text is the browser's error name.
  EXPECT_NE(std::find(failures.begin(), failures.end(),
                      json{{"url", "http://127.0.0.1:9/refused"}, {"status", 0}, {"error", "net::ERR_UNSAFE_PORT"}}),
            failures.end())
      << json(failures).dump();

  // The review window is the only page left.
  auto session = *iterate::current_review_session();
  auto pages = browser::list_page_targets(*session);
  ASSERT_TRUE(pages);
  // The browser opens with a page of its own, and the start closes it after the review window
  // exists.
  EXPECT_EQ(pages->size(), 1u);

  // Evaluation, in the page and in the overlay's world.
  EXPECT_EQ(ok("iterate_eval", {{"expression", "document.title"}}), "Review fixture");
  EXPECT_EQ(ok("iterate_eval", {{"expression", "typeof __tavlo"}}), "undefined");
  // The overlay's global is visible only in its own world, so the page's scripts cannot see it or
  // clash with it. Without a context, or with null, the code runs in the page.
  EXPECT_EQ(ok("iterate_eval", {{"expression", "typeof __tavlo"}, {"context", context}}), "object");
  EXPECT_EQ(ok("iterate_eval", {{"expression", "typeof __tavlo"}, {"context", nullptr}}), "undefined");
  // A promise is waited for, and its result comes back as plain data, not as a reference to an
  // object in the page.
  EXPECT_EQ(ok("iterate_eval", {{"expression", "new Promise(r => setTimeout(() => r({a: [1, 'x']}), 50))"}}),
            (json{{"a", {1, "x"}}}));
  EXPECT_EQ(ok("iterate_eval", {{"expression", "undefined"}}), nullptr);
  EXPECT_EQ(fails("iterate_eval", {{"expression", "throw new Error('nope')"}}).rfind("Error: nope", 0), 0u);
  // Only Error objects have a description for the browser to send. A thrown string has none, so
  // the general text remains.
  EXPECT_EQ(fails("iterate_eval", {{"expression", "throw 'plain'"}}), "Uncaught");
  EXPECT_EQ(fails("iterate_eval", {{"expression", "1"}, {"context", 987654}}), "Cannot find context with specified id");

  // Screenshots: the visible area, a fractional clip rounded out by the browser, and refused clips.
  auto full = ok("iterate_screenshot");
  ASSERT_TRUE(full.is_string());
  auto [w, h] = png_size(full.get<std::string>());
  EXPECT_GT(w, 0u);
  EXPECT_GT(h, 0u);
  auto clipped = ok("iterate_screenshot", {{"clip", {{"x", 0}, {"y", 0}, {"width", 100.5}, {"height", 50}}}});
  // The half pixel is not cut off: a width of 100.5 gives 101 pixels.
  EXPECT_EQ(png_size(clipped.get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{101, 50}));
  auto tiny = ok("iterate_screenshot", {{"clip", {3, 4, 1, 1}}});
  EXPECT_EQ(png_size(tiny.get<std::string>()), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  // A side below one pixel is refused, just like one of 0, while the 1 x 1 clip above is the
  // smallest that works.
  EXPECT_EQ(fails("iterate_screenshot", {{"clip", {0, 0, 0.5, 10}}}), "Nothing to capture there.");
  EXPECT_EQ(fails("iterate_screenshot", {{"clip", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 0}}}}),
            "Nothing to capture there.");

  // Another page; the overlay comes with it.
  const auto before = app->channel_messages(channel).size();
  EXPECT_EQ(ok("iterate_navigate", {{"url", site.url("/page2.html")}}), nullptr);
  auto later = app->wait_channel(channel, [&](const std::vector<json>& ms) {
    return std::count_if(ms.begin() + before, ms.end(),
                         [](const json& m) { return m.value("method", "") == "Runtime.bindingCalled"; }) >= 1;
  });
  // The navigation arrives before the new page's "ready", so it is already among the messages once
  // the wait has ended.
  EXPECT_TRUE(has_method({later.begin() + before, later.end()}, "Page.frameNavigated"));
  EXPECT_EQ(ok("iterate_eval", {{"expression", "document.title"}}), "Second page");
  EXPECT_EQ(ok("iterate_front"), nullptr);
  // The page (a responsive one) is laid out at the asked width, and reset.
  EXPECT_EQ(ok("iterate_viewport", {{"width", 800}, {"mobile", false}}), nullptr);
  EXPECT_NEAR(ok("iterate_eval", {{"expression", "innerWidth"}}).get<double>(), 800, 1);
  EXPECT_EQ(ok("iterate_viewport", {{"width", 390}, {"mobile", true}}), nullptr);
  EXPECT_NEAR(ok("iterate_eval", {{"expression", "innerWidth"}}).get<double>(), 390, 1);
  EXPECT_EQ(ok("iterate_viewport", {{"width", 0}, {"mobile", true}}), nullptr);
  // A width of 0 drops the emulation, the mobile flag included, and the window returns to the
  // outer width it was opened with.
  EXPECT_EQ(ok("iterate_eval", {{"expression", "outerWidth"}}), 1440);

  // An address that does not load is still no error.
  EXPECT_EQ(ok("iterate_navigate", {{"url", "http://localhost:9/nothing"}}), nullptr);

  // Stop: the browser goes, the channel ends with the notice, a second stop is a no-op.
  const int pid = browser_pid();
  ASSERT_TRUE(alive(pid));
  EXPECT_EQ(ok("iterate_stop"), nullptr);
  auto end = app->wait_channel(channel, [](const std::vector<json>& ms) { return has_method(ms, "closed"); }, 10s);
  ASSERT_FALSE(end.empty());
  // "closed" must be the very last message, so the interface can rely on nothing following it.
  EXPECT_EQ(end.back(), (json{{"method", "closed"}}));
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(ok("iterate_stop"), nullptr);
  EXPECT_EQ(fails("iterate_front"), "Il sito non è aperto nella finestra della revisione.");
}

// Twenty evaluations that never settle wait in the browser, not on the runtime's four threads: the interface's
// own files (served on the runtime) and a small task command still answer at once, and a stop ends them all.
TEST_F(ReviewSessionTest, EvaluationsThatNeverSettleHoldNoThread) {
  const auto channel = start(site.url("/"));
  // The page has to be loaded first: a navigation would destroy the context of a waiting
  // evaluation and end it early.
  wait_ready(channel);
  // Held by a shared pointer that each callback copies. If an assertion ends the test early, late
  // replies still have somewhere to go. The replies can come from other threads, hence the mutex.
  struct Pending {
    std::mutex mu;
    std::vector<shell::Reply> replies;
  };
  auto pending = std::make_shared<Pending>();
  for (int i = 0; i < 20; ++i)
    cmd::run_entry(*app, entries.at("iterate_eval"),
                   test::json_request("iterate_eval", {{"expression", "new Promise(() => {})"}}),
                   [pending](shell::Reply r) {
                     std::lock_guard lock(pending->mu);
                     pending->replies.push_back(std::move(r));
                   });

  // The interface's index page, served as the shell serves its files: a job on the runtime.
  auto served = std::make_shared<std::promise<std::size_t>>();
  // The clock starts before the job is posted, so time spent queueing behind other work is
  // counted.
  auto t0 = std::chrono::steady_clock::now();
  boost::asio::post(app->runtime(), [served] { served->set_value(shell::serve_asset("/index.html").body.size()); });
  auto file = served->get_future();
  // The wait is longer than the bound checked below, so a slow answer and no answer at all fail
  // with different messages.
  ASSERT_EQ(file.wait_for(5s), std::future_status::ready) << "the runtime's threads are held by the evaluations";
  EXPECT_GT(file.get(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  // This command exists only here and has no work of its own, so the time it takes is the time it
  // waited for a thread. The plus sign turns the lambda into a plain function pointer.
  auto probe = cmd::command("probe", cmd::Runs::Task, {}, +[](cmd::Call&) -> std::expected<json, std::string> {
    return json("answered");
  });
  t0 = std::chrono::steady_clock::now();
  auto done = std::make_shared<std::promise<shell::Reply>>();
  cmd::run_entry(*app, probe, test::json_request("probe", json::object()),
                 [done](shell::Reply r) { done->set_value(std::move(r)); });
  auto answer = done->get_future();
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "a small task command waited behind the evaluations";
  EXPECT_EQ(answer.get().value, "answered");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  {
    std::lock_guard lock(pending->mu);
    // Without this check, evaluations that had failed at once would make the two timings above
    // meaningless.
    EXPECT_TRUE(pending->replies.empty()) << "an evaluation that never settles has answered";
  }

  // The stop answers at once and every evaluation then fails with the browser's end.
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ok("iterate_stop"), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  // The lock is taken anew at each poll and released in between. Holding it throughout would keep
  // the callbacks from adding their replies.
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(pending->mu);
    return pending->replies.size() == 20;
  }));
  // An evaluation the runtime had not begun when the stop came finds no open site; one already in the
  // browser ends with it. Either way none is left waiting and none answered a value.
  std::lock_guard lock(pending->mu);
  for (const auto& r : pending->replies)
    EXPECT_TRUE(r.error == "The browser closed." || r.error == "Il sito non è aperto nella finestra della revisione.")
        << r.error;
}

TEST_F(ReviewSessionTest, ANewStartSupersedesTheOpenSession) {
  const auto first = start(site.url("/"));
  // The pid is read before the second start, which replaces the session it comes from.
  const int first_pid = browser_pid();
  const auto second = start(site.url("/page2.html"));
  const int second_pid = browser_pid();
  wait_ready(second);
  EXPECT_NE(first_pid, second_pid);
  // The first browser is already gone here, without any wait: the start does not leave two
  // browsers running side by side.
  EXPECT_FALSE(alive(first_pid));
  auto old = app->wait_channel(first, [](const std::vector<json>& ms) { return has_method(ms, "closed"); }, 10s);
  ASSERT_FALSE(old.empty());
  EXPECT_EQ(old.back(), (json{{"method", "closed"}}));
  // The end of the first session goes only to its own channel, so the interface does not take the
  // new one for closed.
  EXPECT_FALSE(has_method(app->channel_messages(second), "closed"));

  // A late stop from the superseded session leaves the new browser alone; the current one's stop works.
  EXPECT_EQ(ok("iterate_stop", {{"events", {{std::string(shell::Channel::key), first}}}}), nullptr);
  EXPECT_TRUE(alive(second_pid));
  EXPECT_EQ(ok("iterate_eval", {{"expression", "document.title"}}), "Second page");
  // This time the channel belongs to the open session, so the stop takes effect.
  EXPECT_EQ(ok("iterate_stop", {{"events", {{std::string(shell::Channel::key), second}}}}), nullptr);
  EXPECT_FALSE(alive(second_pid));
  auto end = app->wait_channel(second, [](const std::vector<json>& ms) { return has_method(ms, "closed"); }, 10s);
  EXPECT_TRUE(has_method(end, "closed"));
}

TEST_F(ReviewSessionTest, StaleBrowsersOnTheProfileAreEndedAndTheExitCleanupClosesTheSession) {
  // A browser left over from an earlier run, on the same profile folder.
  const auto profile = data / "browser-profile-iterate" / "stale1";
  platform::ProcessOptions o;
  o.program = "/usr/bin/chromium";
  // Port 0 lets the browser choose a free one. It writes its choice to DevToolsActivePort in the
  // profile, which the loop below takes as the sign that it is up.
  o.args = {"--user-data-dir=" + profile.string(), "--no-first-run", "--remote-debugging-port=0"};
  for (auto& a : test::chromium_test_args()) o.args.push_back(a);
  o.args.push_back("about:blank");
  o.out = o.err = platform::Stdio::Null;
  auto stale = platform::Process::spawn(o);
  ASSERT_TRUE(stale) << stale.error();
  // Waits up to ten seconds, in 100 checks 100 ms apart. Starting the review sooner could find no
  // browser to end.
  for (int i = 0; i < 100 && !fs::exists(profile / "DevToolsActivePort"); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(fs::exists(profile / "DevToolsActivePort"));

  const auto channel = start(site.url("/"), "stale1");
  // A second Chromium on a profile in use would hand over to the running one and exit, so the old
  // one has to go first. The wait also reaps it.
  EXPECT_TRUE(stale->wait_for(5s).has_value()) << "the stale browser still runs";
  const int pid = browser_pid();
  EXPECT_TRUE(alive(pid));

  // The exit clean-up ends the browser at once and empties the registry.
  iterate::close_review_session();
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(fails("iterate_front"), "Il sito non è aperto nella finestra della revisione.");
  auto end = app->wait_channel(channel, [](const std::vector<json>& ms) { return has_method(ms, "closed"); }, 10s);
  EXPECT_TRUE(has_method(end, "closed"));
  // Runs only when the expectation above failed. It keeps the old browser from outliving the test.
  if (!stale->reaped()) {
    stale->kill_tree();
    (void)stale->wait();
  }
}

// Closing a browser that never answers "Browser.close" and never ends, and one that is already gone.
TEST(CloseBrowser, GentleFirstThenForced) {
  // A plain sleep process takes the browser's place. It knows nothing of the connection, so it
  // ends only when it is killed.
  auto sleeper = [] {
    platform::ProcessOptions o;
    o.program = "/bin/sleep";
    o.args = {"60"};
    o.out = o.err = platform::Stdio::Null;
    return std::move(*platform::Process::spawn(o));
  };
  test::FakeDevTools deaf([](const json&, const auto&) {});
  auto t = devtools::WebSocketTransport::connect("127.0.0.1", deaf.port(), "/devtools/browser/x");
  ASSERT_TRUE(t);
  auto stuck = std::make_shared<browser::ReviewSession>(std::move(*t), sleeper(), nullptr);
  // Read before closing, as the check afterwards needs the number of the process that was there.
  const int pid = stuck->pid();
  auto t0 = std::chrono::steady_clock::now();
  iterate::close_browser_here(stuck);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(alive(pid));
  EXPECT_GE(took, 6900ms);  // 5 s for the reply, 20 checks 100 ms apart
  // The upper bound shows that the kill comes right after the last check and does not wait for the
  // sixty-second sleep to finish.
  EXPECT_LT(took, 10s);

  // Already ended: the first exit check finds it, nothing waits.
  test::FakeDevTools polite([](const json& m, const auto& send) { send(json{{"id", m["id"]}}.dump(), false); });
  auto t2 = devtools::WebSocketTransport::connect("127.0.0.1", polite.port(), "/devtools/browser/x");
  ASSERT_TRUE(t2);
  platform::ProcessOptions o;
  o.program = "/bin/true";
  o.out = o.err = platform::Stdio::Null;
  auto done = platform::Process::spawn(o);
  ASSERT_TRUE(done);
  (void)done->wait_for(5s);
  // The process has ended and been waited for, so this session starts with a connection that
  // answers and no browser behind it.
  auto gone = std::make_shared<browser::ReviewSession>(std::move(*t2), std::move(*done), nullptr);
  t0 = std::chrono::steady_clock::now();
  iterate::close_browser_here(gone);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

// The start's conversation with the browser, step by step, against a scripted browser.
namespace {

struct ScriptedBrowser {
  enum class Mode { Ok, NoSessionId, NoWindow, NetworkFails };
  // The port is passed on through the environment, where the script that plays the browser program
  // reads it. The browser must therefore be scripted before iterate_start launches anything.
  explicit ScriptedBrowser(Mode m) : mode(m), peer([this](const json& msg, const auto& send) { answer(msg, send); }) {
    ::setenv("FAKE_DEVTOOLS_PORT", std::to_string(peer.port()).c_str(), 1);
  }
  void answer(const json& m, const test::FakeDevTools::Send& send) {
    // The tests read the calls while the connection may still be adding to them, so both sides
    // take this mutex.
    std::lock_guard l(mu);
    calls.push_back(m);
    const std::string method = m["method"];
    // Any method without a case of its own gets an empty result, which is enough for the calls
    // whose answer is not used.
    json r{{"id", m["id"]}, {"result", json::object()}};
    if (method == "Target.getTargets") {
      // The worker is there to be passed over, because only targets of type "page" count.
      json infos = json::array({{{"type", "page"}, {"targetId", "FIRST"}}, {{"type", "worker"}, {"targetId", "W"}}});
      // The review window appears only after the evaluation that opens it, so the start has to ask
      // for the targets again. In the NoWindow mode it does not appear, however often it asks.
      if (opened && mode != Mode::NoWindow) infos.push_back({{"type", "page"}, {"targetId", "REVIEW"}});
      r["result"] = {{"targetInfos", infos}};
    } else if (method == "Target.attachToTarget") {
      // The first page gets its session id in every mode, so the launch succeeds and only the
      // review's own steps are disturbed.
      if (m["params"]["targetId"] == "FIRST") r["result"] = {{"sessionId", "S-FIRST"}};
      else if (mode != Mode::NoSessionId) r["result"] = {{"sessionId", "S-REVIEW"}};
    } else if (method == "Runtime.evaluate") {
      opened = true;
    } else if (method == "Network.enable" && mode == Mode::NetworkFails) {
      r = {{"id", m["id"]}, {"error", {{"code", -32000}, {"message", "Network is off"}}}};
    }
    send(r.dump(), false);
  }
  std::vector<json> after_launch() {
    std::lock_guard l(mu);
    // The launch itself ends with "Page.bringToFront" on the first page.
    auto it = std::find_if(calls.begin(), calls.end(), [](const json& c) { return c["method"] == "Page.bringToFront"; });
    // The first match is the launch's, since the review brings its window to the front later. The
    // launch must have got that far, or there is no match to step past.
    return {it + 1, calls.end()};
  }
  Mode mode;
  std::mutex mu;
  std::vector<json> calls;
  bool opened = false;
  // Declared last, so the members that answer uses are ready before a message can arrive, and the
  // peer is the first to go when the object is destroyed.
  test::FakeDevTools peer;
};

}  // namespace

TEST_F(ReviewSessionTest, TheStartStepByStep) {
  test::TempDir root;
  {
    std::ofstream f(root / "fake");
    // The script finds the profile folder among its arguments and writes the port and path there,
    // as Chromium does. The exec lets sleep take over the same pid, so ending that process leaves
    // no child behind.
    f << "#!/bin/sh\n"
         "for a in \"$@\"; do case \"$a\" in --user-data-dir=*) dir=\"${a#--user-data-dir=}\";; esac; done\n"
         "printf '%s\\n/devtools/browser/fake\\n' \"$FAKE_DEVTOOLS_PORT\" > \"$dir/DevToolsActivePort\"\n"
         "exec sleep 30\n";
  }
  // The folders imitate a system root, because the settings below make the search start there.
  fs::create_directories(root / "usr/bin");
  fs::copy_file(root / "fake", root / "usr/bin/chromium");
  fs::permissions(root / "usr/bin/chromium", fs::perms::owner_all);
  iterate::set_review_settings({{root.path(), ""}, {}});
  const std::string url = "https://example.test/a?b=1";
  auto args = [&](json ch) { return json{{"site", "scripted"}, {"url", url}, {"overlay", "/*overlay*/"}, {"events", ch}}; };

  {
    ScriptedBrowser b(ScriptedBrowser::Mode::Ok);
    ASSERT_EQ(run("iterate_start", args(app->new_channel())).kind, shell::Reply::Kind::Json);
    auto calls = b.after_launch();
    // The order matters. The popup needs the user gesture, or the browser may block it. The first
    // page is closed only once the new one is attached, so the browser is not left without a page.
    // Events, binding and overlay are set up before the navigation, or the first document would
    // load without them.
    std::vector<json> want = {
        {{"method", "Target.getTargets"}, {"params", json::object()}},
        {{"method", "Runtime.evaluate"},
         {"params", {{"expression", "void window.open('about:blank', '_blank', 'popup,width=1440,height=900')"}, {"userGesture", true}}},
         {"sessionId", "S-FIRST"}},
        {{"method", "Target.getTargets"}, {"params", json::object()}},
        {{"method", "Target.attachToTarget"}, {"params", {{"flatten", true}, {"targetId", "REVIEW"}}}},
        {{"method", "Target.closeTarget"}, {"params", {{"targetId", "FIRST"}}}},
        {{"method", "Page.enable"}, {"params", json::object()}, {"sessionId", "S-REVIEW"}},
        {{"method", "Runtime.enable"}, {"params", json::object()}, {"sessionId", "S-REVIEW"}},
        {{"method", "Network.enable"}, {"params", json::object()}, {"sessionId", "S-REVIEW"}},
        {{"method", "Runtime.addBinding"}, {"params", {{"executionContextName", "tavlo-review"}, {"name", "__tavloReview"}}}, {"sessionId", "S-REVIEW"}},
        {{"method", "Page.addScriptToEvaluateOnNewDocument"}, {"params", {{"source", "/*overlay*/"}, {"worldName", "tavlo-review"}}}, {"sessionId", "S-REVIEW"}},
        {{"method", "Page.bringToFront"}, {"params", json::object()}, {"sessionId", "S-REVIEW"}},
        {{"method", "Page.navigate"}, {"params", {{"url", url}}}, {"sessionId", "S-REVIEW"}},
    };
    // A wrong count ends the test here, before the loop reads past the shorter list.
    ASSERT_EQ(calls.size(), want.size()) << json(calls).dump(1);
    for (std::size_t i = 0; i < want.size(); ++i) {
      // The ids are running numbers that depend on how many calls the launch made, so they are
      // left out of the comparison.
      calls[i].erase("id");
      EXPECT_EQ(calls[i], want[i]) << i;
    }
    iterate::close_review_session();
  }
  {
    // An attach reply without a session id: the page calls carry the empty id.
    ScriptedBrowser b(ScriptedBrowser::Mode::NoSessionId);
    ASSERT_EQ(run("iterate_start", args(app->new_channel())).kind, shell::Reply::Kind::Json);
    auto calls = b.after_launch();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["method"], "Page.navigate");
    // The start goes on to the navigation, and the field is sent as an empty string, not left out.
    EXPECT_EQ(calls.back()["sessionId"], "");
    iterate::close_review_session();
  }
  {
    ScriptedBrowser b(ScriptedBrowser::Mode::NetworkFails);
    // The browser's own error text reaches the caller unchanged.
    EXPECT_EQ(fails("iterate_start", args(app->new_channel())), "Network is off");
    EXPECT_EQ(fails("iterate_front"), "Il sito non è aperto nella finestra della revisione.");
    std::lock_guard l(b.mu);
    // Nothing follows the failed call: no navigation, and no polite request to close either.
    EXPECT_EQ(b.calls.back()["method"], "Network.enable");
  }
  // A failed start has to end the browser it launched. One left on the profile would be in the way
  // of the next attempt.
  EXPECT_TRUE(browser::profile_browser_roots(data / "browser-profile-iterate" / "scripted", 0).empty());
  {
    ScriptedBrowser b(ScriptedBrowser::Mode::NoWindow);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(fails("iterate_start", args(app->new_channel())), "The browser didn't open the review's window.");
    // Fifty polls 100 ms apart make up the five seconds before the start gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 5s);
    std::lock_guard l(b.mu);
    EXPECT_EQ(std::count_if(b.calls.begin(), b.calls.end(), [](const json& c) { return c["method"] == "Target.getTargets"; }),
              1 + 1 + 50);  // the launch's, the earlier pages, 50 polls
  }
  EXPECT_TRUE(browser::profile_browser_roots(data / "browser-profile-iterate" / "scripted", 0).empty());
  ::unsetenv("FAKE_DEVTOOLS_PORT");
}

// Window sizes need a real window: Chromium on Xvfb with a window manager (a bare X server ignores
// maximising).
TEST_F(ReviewSessionTest, ViewportOfAMaximisedWindowOnADisplay) {
  // The screen is wider than the review's 1440 pixels, so a maximised window really differs from
  // the normal one.
  test::TestDesktop desktop("1920x1080x24");
  ASSERT_TRUE(desktop.ok()) << "Xvfb or openbox did not start";
  // Replaces what SetUp set. It has to come before the start, as a browser takes its arguments
  // only at launch.
  iterate::set_review_settings({{}, test::chromium_test_args(false)});

  wait_ready(start(site.url("/page2.html")));
  auto session = *iterate::current_review_session();
  auto w = session->call("Browser.getWindowForTarget", json::object(), true);
  ASSERT_TRUE(w) << w.error();
  const json window = (*w)["windowId"];
  ASSERT_TRUE(session->call("Browser.setWindowBounds", {{"windowId", window}, {"bounds", {{"windowState", "maximized"}}}}, false));
  bool maximised = false;
  // The window manager maximises in its own time, so the state is polled for up to three seconds.
  // Going on sooner would test an ordinary window.
  for (int i = 0; i < 30 && !maximised; ++i) {
    auto b = session->call("Browser.getWindowBounds", {{"windowId", window}}, false);
    maximised = b && (*b)["bounds"]["windowState"] == "maximized";
    if (!maximised) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(maximised);

  EXPECT_EQ(ok("iterate_viewport", {{"width", 800}, {"mobile", false}}), nullptr);
  auto b = session->call("Browser.getWindowBounds", {{"windowId", window}}, false);
  ASSERT_TRUE(b);
  // A maximised window takes no width of its own, so the command has to return it to the normal
  // state before the page can get its 800 pixels.
  EXPECT_EQ((*b)["bounds"]["windowState"], "normal");
  EXPECT_NEAR(ok("iterate_eval", {{"expression", "innerWidth"}}).get<double>(), 800, 1);
  // Reset: no emulation, an outer width of 1440.
  EXPECT_EQ(ok("iterate_viewport", {{"width", 0}, {"mobile", false}}), nullptr);
  b = session->call("Browser.getWindowBounds", {{"windowId", window}}, false);
  ASSERT_TRUE(b);
  // The outer width is read from the window itself, which shows that the window was resized and
  // not just the page's layout.
  EXPECT_NEAR((*b)["bounds"]["width"].get<double>(), 1440, 1);
  // Lets go of this test's hold on the session first, so that the close below is not left with an
  // object still in use here.
  session.reset();

  iterate::close_review_session();
}
