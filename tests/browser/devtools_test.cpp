// The DevTools connection against a scripted peer on loopback: message shape, reply rules, deadlines and
// the end of the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "browser/browser.hpp"
#include "browser/fake_devtools.hpp"
#include "devtools/websocket_transport.hpp"

using namespace tavlo;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Collects the session's events for a test to inspect. The session calls it as a handler while the
// test thread waits, so the mutex guards every access to `events`.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<json> events;
  void operator()(json e) {
    std::lock_guard l(mu);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  // Returns a copy of everything recorded so far, which may be more than `n`. Running out of time
  // is not reported: the caller gets the shorter list and has to check its size.
  std::vector<json> wait_for(std::size_t n, std::chrono::milliseconds t = 5s) {
    std::unique_lock l(mu);
    cv.wait_for(l, t, [&] { return events.size() >= n; });
    return events;
  }
};

// Fills the process argument of the session. The DevTools traffic goes to the fake peer, so this
// child just has to stay alive while a test runs.
platform::Process sleeper() {
  platform::ProcessOptions o;
  o.program = "/bin/sleep";
  o.args = {"60"};
  o.out = o.err = platform::Stdio::Null;
  return std::move(*platform::Process::spawn(o));
}

// Joins a session to the fake peer. Declare it after the peer, so that it is destroyed first.
struct Connected {
  std::shared_ptr<browser::ReviewSession> session;
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  explicit Connected(test::FakeDevTools& peer) {
    auto t = devtools::WebSocketTransport::connect("127.0.0.1", peer.port(), "/devtools/browser/abc");
    EXPECT_TRUE(t) << t.error();
    // The handler captures this copy of the shared pointer instead of `this`, so the recorder
    // lives as long as the handler, even once Connected is gone.
    auto rec = events;
    session = std::make_shared<browser::ReviewSession>(std::move(*t), sleeper(), [rec](json e) { (*rec)(std::move(e)); });
  }
  ~Connected() {
    session->end_process();
    session.reset();
  }
};

}  // namespace

TEST(DevToolsConnection, MessagesAreNumberedSortedAndCarryThePageSession) {
  std::mutex mu;
  std::vector<std::string> seen;
  test::FakeDevTools peer([&](const json& m, const auto& send) {
    {
      // The script runs on the peer's thread. The inner scope releases the lock before the reply
      // goes out.
      std::lock_guard l(mu);
      seen.push_back(m.dump());
    }
    send(json{{"id", m["id"]}, {"result", json::object()}}.dump(), false);
  });
  Connected c(peer);
  auto& s = *c.session;
  // The keys are given as z, a and y, b; the text the peer receives must have them sorted at both
  // levels.
  ASSERT_TRUE(s.call("B.first", json{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}, false));
  // The last argument asks for a page session. Before a target is set the key is still sent, with
  // an empty string, whereas a call passing false has no `sessionId` at all.
  ASSERT_TRUE(s.call("P.beforeAttach", json::object(), true));
  s.set_session_target("S1");
  ASSERT_TRUE(s.call("P.afterAttach", json::object(), true));
  // Each message is stored before its reply is sent, so after three answered calls all three
  // entries are present.
  std::lock_guard l(mu);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], R"({"id":1,"method":"B.first","params":{"a":{"b":3,"y":2},"z":1}})");
  EXPECT_EQ(seen[1], R"({"id":2,"method":"P.beforeAttach","params":{},"sessionId":""})");
  EXPECT_EQ(seen[2], R"({"id":3,"method":"P.afterAttach","params":{},"sessionId":"S1"})");
  // Chromium refuses a handshake with an Origin it was not told about.
  auto hs = peer.handshake();
  // Header names may come in any case, so the search runs on lowercased text.
  std::transform(hs.begin(), hs.end(), hs.begin(), ::tolower);
  EXPECT_EQ(hs.find("origin:"), std::string::npos) << hs;
  EXPECT_NE(hs.find("get /devtools/browser/abc"), std::string::npos) << hs;
}

TEST(DevToolsConnection, RepliesAndNoiseFollowTheReplyRules) {
  test::FakeDevTools peer([](const json& m, const auto& send) {
    const auto id = m["id"];
    const std::string method = m["method"];
    // Noise before every reply: none of it may disturb the matching.
    send("not json", false);
    // A binary frame carrying the id of the first call. Were it taken as a reply, E.noMessage
    // would succeed with null instead of failing.
    send("{\"id\":1}", true);
    send(json{{"id", 999}, {"result", 1}}.dump(), false);
    if (method == "Noise.events") {
      // These three ids (-1, 1.5 and the string "7") cannot belong to a call, so each message
      // counts as an event because it has a method.
      send(json{{"id", -1}, {"method", "Neg.event"}}.dump(), false);
      send(R"({"id":1.5,"method":"Frac.event"})", false);
      send(json{{"id", "7"}, {"method", "Str.event"}}.dump(), false);
      send(json{{"method", "Some.event"}, {"params", {{"a", 1}}}, {"sessionId", "S"}, {"extra", true}}.dump(), false);
    }
    // With neither result nor error added, the bare id is a successful reply whose value is null,
    // as R.none expects.
    json r{{"id", id}};
    if (method == "E.noMessage") r["error"] = {{"code", -32000}};
    if (method == "E.numberMessage") r["error"] = {{"message", 5}};
    if (method == "E.emptyMessage") r["error"] = {{"message", ""}};
    if (method == "E.stringError") r["error"] = "bad";
    if (method == "E.both") r["error"] = {{"message", "both"}}, r["result"] = {{"a", 1}};
    if (method == "R.result") r["result"] = {{"a", 1}};
    send(r.dump(), false);
  });
  Connected c(peer);
  auto& s = *c.session;
  struct Case {
    const char* method;
    bool ok;
    json value;
    std::string error;
  };
  // An error always wins, even beside a result. The default text replaces a message that is
  // missing or not a string, but an empty string is kept as it is.
  const Case cases[] = {
      {"E.noMessage", false, nullptr, "The browser refused."},
      {"E.numberMessage", false, nullptr, "The browser refused."},
      {"E.stringError", false, nullptr, "The browser refused."},
      {"E.emptyMessage", false, nullptr, ""},
      {"E.both", false, nullptr, "both"},
      {"R.none", true, nullptr, ""},
      {"R.result", true, json{{"a", 1}}, ""},
  };
  for (const auto& k : cases) {
    auto r = s.call(k.method, json::object(), false);
    ASSERT_EQ(r.has_value(), k.ok) << k.method;
    if (k.ok) EXPECT_EQ(*r, k.value) << k.method;
    else EXPECT_EQ(r.error(), k.error) << k.method;
  }
  ASSERT_TRUE(s.call("Noise.events", json::object(), false));
  auto events = c.events->wait_for(4);
  // Exactly four: the id 999 messages sent before all eight replies must not show up as events.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["method"], "Neg.event");
  EXPECT_EQ(events[1]["method"], "Frac.event");
  EXPECT_EQ(events[2]["method"], "Str.event");
  // Passed on whole, every top-level key kept.
  EXPECT_EQ(events[3], (json{{"method", "Some.event"}, {"params", {{"a", 1}}}, {"sessionId", "S"}, {"extra", true}}));
}

TEST(DevToolsConnection, DeadlinesAbandonedCallsAndTheEnd) {
  std::atomic<int> slow{0}, hanging{0};
  std::mutex mu;
  std::condition_variable cv;
  int given_up = 0;  // calls whose caller's deadline has passed
  std::vector<std::thread> late;
  test::FakeDevTools peer([&](const json& m, const auto& send) {
    const std::string method = m["method"];
    if (method == "Slow") {
      // Answered once the caller gave up: the reply must be dropped, not passed on as an event.
      std::lock_guard l(mu);
      // The nth Slow call is answered only after n callers have given up, so the first late reply
      // waits for `given_up` to reach 1 and the second for 2.
      const int n = static_cast<int>(late.size()) + 1;
      // Waiting happens on a separate thread because the script runs in the peer's read loop,
      // which must stay free for the next message. The id is copied since `m` ends with the script
      // call.
      late.emplace_back([&, n, id = m["id"]] {
        {
          std::unique_lock w(mu);
          cv.wait(w, [&] { return given_up >= n; });
        }
        send(json{{"id", id}, {"result", {{"late", true}}}}.dump(), false);
        ++slow;
        slow.notify_all();
      });
      return;
    }
    if (method == "Hang") {
      ++hanging;
      hanging.notify_all();
      return;
    }
    send(json{{"id", m["id"]}, {"result", {{"m", method}}}}.dump(), false);
  });
  auto gave_up = [&] {
    std::lock_guard l(mu);
    ++given_up;
    cv.notify_all();
  };
  auto c = std::make_unique<Connected>(peer);
  auto& s = *c->session;
  auto r = s.call("Slow", json::object(), false, 150ms);
  gave_up();
  ASSERT_FALSE(r);
  // The wording is fixed: it says 30 seconds although this call was given 150 ms.
  EXPECT_EQ(r.error(), "The browser didn't answer Slow within 30 seconds.");
  auto abandoned = s.call_for("Slow", json::object(), false, 100ms);
  gave_up();
  EXPECT_FALSE(abandoned.has_value());
  // Blocks until both late replies have been written. Quick is sent after that, so its answer
  // follows them on the same connection and shows that matching still works.
  for (int n = slow; n < 2; n = slow) slow.wait(n);
  auto next = s.call("Quick", json::object(), false);
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["m"], "Quick");

  // Three calls waiting when the peer goes away all fail with the end text; the end notice comes once,
  // after them.
  std::vector<std::future<std::expected<json, std::string>>> waiting;
  for (int i = 0; i < 3; ++i)
    waiting.push_back(std::async(std::launch::async, [&s] { return s.call("Hang", json::object(), true); }));
  // The peer must hold all three calls before it closes; otherwise one could start after the end
  // and not test a waiting call.
  for (int n = hanging; n < 3; n = hanging) hanging.wait(n);
  peer.close();
  for (auto& w : waiting) {
    auto v = w.get();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "The browser closed.");
  }
  auto after = s.call("After", json::object(), false);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "The browser closed.");
  // Keeps the recorder reachable after `c.reset()` destroys the Connected that owns the other
  // reference.
  auto recorder = c->events;
  ASSERT_EQ(recorder->wait_for(1).size(), 1u);
  // Once the session has ended, nothing more can come: the end notice came exactly once.
  c.reset();
  for (auto& t : late) t.join();
  auto events = recorder->wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  // The closing notice being the sole event also proves that the two late replies were not passed
  // on.
  EXPECT_EQ(events[0], (json{{"method", "closed"}}));
}

// Both peers append to one list: A and B give 1 and 2 on the first connection, then C gives 1
// again on the second, so numbering belongs to the connection and not to the program.
TEST(DevToolsConnection, ANewConnectionStartsAgainAtOne) {
  std::mutex mu;
  std::vector<json> ids;
  test::FakeDevTools first([&](const json& m, const auto& send) {
    std::lock_guard l(mu);
    ids.push_back(m["id"]);
    send(json{{"id", m["id"]}}.dump(), false);
  });
  {
    Connected c(first);
    ASSERT_TRUE(c.session->call("A", json::object(), false));
    ASSERT_TRUE(c.session->call("B", json::object(), false));
  }
  test::FakeDevTools second([&](const json& m, const auto& send) {
    std::lock_guard l(mu);
    ids.push_back(m["id"]);
    send(json{{"id", m["id"]}}.dump(), false);
  });
  Connected c(second);
  ASSERT_TRUE(c.session->call("C", json::object(), false));
  EXPECT_EQ(ids, (std::vector<json>{1, 2, 1}));
}
