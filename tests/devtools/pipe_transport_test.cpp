// The pipe transport and the DevTools client against a real chromium.
#include "devtools/pipe_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "devtools/pipe_browser.hpp"

namespace tavlo::devtools {
namespace {

using namespace std::chrono_literals;

TEST(CdpPipe, CallsEventsAndLargeMessages) {
  test::PipeBrowser b;
  ASSERT_GT(b.pid, 0);
  Client client(std::make_unique<PipeTransport>(b.to_browser, b.from_browser));
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> created;
  client.on_event([&](const Event& ev) {
    if (ev.method != "Target.targetCreated") return;
    std::lock_guard lock(mu);
    created.push_back(ev.params["targetInfo"].value("type", ""));
    cv.notify_all();
  });

  auto version = client.call_wait("Browser.getVersion");
  ASSERT_TRUE(version.has_value()) << version.error().message;
  EXPECT_NE(version->value("product", "").find("Chrome"), std::string::npos);

  ASSERT_TRUE(client.call_wait("Target.setDiscoverTargets", {{"discover", true}}).has_value());
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return !created.empty(); }));
  }

  auto target = client.call_wait("Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(target.has_value());
  auto session = client.call_wait("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}});
  ASSERT_TRUE(session.has_value());
  const std::string sid = (*session)["sessionId"];

  // A reply much larger than one read of the pipe, with text that needs escaping. Building, escaping and
  // parsing six megabytes takes the browser and the reader far longer under ThreadSanitizer or a loaded
  // machine than the usual deadline allows; this call is about the framing, not the speed.
  auto big = client.call_wait("Runtime.evaluate",
                              {{"expression", "'é\"\\n'.repeat(1500000)"}, {"returnByValue", true}}, sid,
                              std::chrono::minutes(3));
  ASSERT_TRUE(big.has_value()) << big.error().message;
  EXPECT_EQ((*big)["result"]["value"].get<std::string>().size(), 1500000u * 4);

  // Many calls in flight from several threads: each answer goes to its own caller.
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        int n = t * 1000 + i;
        auto r = client.call_wait("Runtime.evaluate", {{"expression", std::to_string(n) + "*2"}, {"returnByValue", true}}, sid);
        if (r && (*r)["result"]["value"].get<int>() == n * 2) ++right;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(right.load(), 200);

  // An error answer keeps the browser's own message.
  auto bad = client.call_wait("No.suchMethod");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().code, 0);
}

TEST(CdpPipe, ClosingOurEndEndsTheBrowser) {
  test::PipeBrowser b;
  ASSERT_GT(b.pid, 0);
  Client client(std::make_unique<PipeTransport>(b.to_browser, b.from_browser));
  ASSERT_TRUE(client.call_wait("Browser.getVersion").has_value());
  client.close();
  EXPECT_TRUE(client.closed());
  EXPECT_TRUE(b.wait_exit(15s));
  auto after = client.call_wait("Browser.getVersion", json::object(), {}, 1s);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().code, 0);
}

TEST(CdpPipe, TheBrowsersDeathIsNoticedAndPendingCallsFail) {
  test::PipeBrowser b;
  ASSERT_GT(b.pid, 0);
  Client client(std::make_unique<PipeTransport>(b.to_browser, b.from_browser));
  std::promise<void> closed;
  client.on_closed([&] { closed.set_value(); });
  ASSERT_TRUE(client.call_wait("Browser.getVersion").has_value());
  // A call that never gets its answer: the browser dies first.
  auto pending = client.call("Runtime.evaluate", {{"expression", "1"}}, "no-such-session-yet");
  ::kill(-b.pid, SIGKILL);
  EXPECT_EQ(closed.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(client.closed());
}

}  // namespace
}  // namespace tavlo::devtools
