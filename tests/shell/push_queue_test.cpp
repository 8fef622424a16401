// The pushes to one page: order, batching while an evaluate is in flight, what waits for the page's
// session, and a window that went.
#include <gtest/gtest.h>

#include <deque>

#include "shell/chromium/push_queue.hpp"

using tavlo::shell::chromium::PushQueue;

namespace {

// Records each evaluate and keeps its completion until the test answers it, as the browser would.
struct Page {
  std::vector<std::pair<std::string, std::string>> sent;  // expression, session
  std::deque<std::function<void()>> answers;
  bool gone = false;
  PushQueue::Send send() {
    return [this](std::string expression, const std::string& session, std::function<void()> done) {
      if (gone) return false;
      sent.emplace_back(std::move(expression), session);
      answers.push_back(std::move(done));
      return true;
    };
  }
  void answer() {
    auto a = std::move(answers.front());
    answers.pop_front();
    a();
  }
};

std::string batch(const std::string& items) { return "window.__tavloDeliver&&window.__tavloDeliver([" + items + "])"; }

}  // namespace

TEST(PushQueue, InOrderOneEvaluateAtATimeCarryingWhatQueuedMeanwhile) {
  Page page;
  auto q = std::make_shared<PushQueue>(page.send());
  q->push("1");  // before the session: waits
  EXPECT_TRUE(page.sent.empty());
  q->attach("S");
  ASSERT_EQ(page.sent.size(), 1u);
  EXPECT_EQ(page.sent[0], std::make_pair(batch("1"), std::string("S")));
  q->push("2");
  q->push("3");
  EXPECT_EQ(page.sent.size(), 1u);  // the first is still in flight
  page.answer();
  ASSERT_EQ(page.sent.size(), 2u);
  EXPECT_EQ(page.sent[1].first, batch("2,3"));
  page.answer();
  EXPECT_EQ(page.sent.size(), 2u);  // nothing left
  q->push("4");
  ASSERT_EQ(page.sent.size(), 3u);
  EXPECT_EQ(page.sent[2].first, batch("4"));
}

TEST(PushQueue, ABatchTakesItemsUntilItReachesItsLimit) {
  Page page;
  auto q = std::make_shared<PushQueue>(page.send());
  const std::string big(PushQueue::kBatchLimit / 2, 'x');
  for (int i = 0; i < 3; ++i) q->push(big);
  q->attach("S");
  page.answer();
  ASSERT_EQ(page.sent.size(), 2u);
  EXPECT_EQ(page.sent[0].first, batch(big + "," + big));
  EXPECT_EQ(page.sent[1].first, batch(big));
}

TEST(PushQueue, AGoneWindowAndAGoneBrowserTakeNothingMore) {
  Page page;
  auto q = std::make_shared<PushQueue>(page.send());
  q->attach("S");
  q->push("1");
  q->push("2");
  q->stop();
  page.answer();
  q->push("3");
  EXPECT_EQ(page.sent.size(), 1u);

  Page closed;
  closed.gone = true;
  auto r = std::make_shared<PushQueue>(closed.send());
  r->attach("S");
  r->push("1");
  closed.gone = false;
  // The failed send did not leave the queue stuck "in flight".
  r->push("2");
  ASSERT_EQ(closed.sent.size(), 1u);
  EXPECT_EQ(closed.sent[0].first, batch("2"));
}
