/*
 * Starts the real Chromium on a temporary profile, evaluates 1+1 through the DevTools session,
 * opens a popup, counts the page targets, then ends the process and expects the closed event last.
 */
#include <gtest/gtest.h>
#include "browser/browser.hpp"
#include "browser/chromium_args.hpp"
#include "support/test_app.hpp"
using namespace tavlo;
TEST(Smoke, Launch) {
  test::TempDir dir;
  std::vector<nlohmann::json> events;
  std::mutex mu;
  auto s = browser::launch_browser("/usr/bin/chromium", dir / "p", [&](nlohmann::json e) { std::lock_guard l(mu); events.push_back(e); },
                                   {test::chromium_test_args()});
  ASSERT_TRUE(s) << s.error();
  auto r = (*s)->call("Runtime.evaluate", {{"expression", "1+1"}, {"returnByValue", true}}, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["result"]["value"], 2);
  // The user gesture keeps the popup from being blocked, and `void` keeps the window object out of
  // the answer.
  auto o = (*s)->call("Runtime.evaluate", {{"expression", "void window.open('about:blank', '_blank', 'popup,width=1440,height=900')"}, {"userGesture", true}}, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto t = browser::list_page_targets(**s);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 2u);
  auto w = (*s)->call("Browser.getWindowForTarget", nlohmann::json::object(), true);
  std::cerr << (w ? w->dump() : w.error()) << "\n";
  (*s)->end_process();
  s->reset();
  // The session is gone before mu is taken, so a late callback can still get the lock.
  std::lock_guard l(mu);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (nlohmann::json{{"method", "closed"}}));
}
