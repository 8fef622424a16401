// The DevTools client against a scripted peer on loopback: calls that run out of time, late replies.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "browser/fake_devtools.hpp"
#include "devtools/client.hpp"
#include "devtools/websocket_transport.hpp"

using namespace tavlo;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A peer that answers every call at once except "Slow.*" ones, which it answers when told to.
struct HoldingPeer {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<json> held;
  test::FakeDevTools::Send send;
  test::FakeDevTools peer{[this](const json& m, const test::FakeDevTools::Send& s) {
    std::lock_guard l(mu);
    send = s;
    if (m.value("method", "").rfind("Slow.", 0) == 0) {
      held.push_back(m);
      cv.notify_all();
      return;
    }
    s(json{{"id", m["id"]}, {"result", {{"echo", m["method"]}}}}.dump(), false);
  }};

  void wait_held(std::size_t n) {
    std::unique_lock l(mu);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return held.size() >= n; }));
  }
  void release_all() {
    std::lock_guard l(mu);
    for (auto& m : held) send(json{{"id", m["id"]}, {"result", {{"late", true}}}}.dump(), false);
    held.clear();
  }
};

std::unique_ptr<devtools::Client> connect(HoldingPeer& p) {
  auto t = devtools::WebSocketTransport::connect("127.0.0.1", p.peer.port(), "/devtools/browser/x");
  EXPECT_TRUE(t) << t.error();
  return std::make_unique<devtools::Client>(std::move(*t));
}

}  // namespace

TEST(DevToolsClient, CallThatRunsOutOfTimeIsForgottenAndItsLateReplyDropped) {
  HoldingPeer p;
  auto client = connect(p);
  for (int i = 0; i < 3; ++i) {
    auto r = client->call_wait("Slow.never", json::object(), {}, 50ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 0);
    EXPECT_EQ(r.error().message, "no answer from the browser to Slow.never");
  }
  p.wait_held(3);
  EXPECT_EQ(client->pending_calls(), 0u);
  // The late replies go nowhere, and the connection still answers the next call.
  p.release_all();
  auto ok = client->call_wait("Fast.now", json::object(), {}, 10s);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ((*ok)["echo"], "Fast.now");
  EXPECT_EQ(client->pending_calls(), 0u);
}

TEST(DevToolsClient, AnsweredAndFailedCallsLeaveNothingPending) {
  HoldingPeer p;
  auto client = connect(p);
  ASSERT_TRUE(client->call_wait("Fast.one"));
  auto slow = client->call("Slow.cut");
  p.wait_held(1);
  EXPECT_EQ(client->pending_calls(), 1u);
  client->close();
  auto r = slow.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 0);
  EXPECT_EQ(client->pending_calls(), 0u);
}
