// The gate that holds a window's document requests until the window is ready for its page.
#include "shell/chromium/document_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using tavlo::shell::chromium::DocumentGate;

TEST(DocumentGate, HoldsAnswersWhileClosedAndGivesThemInOrderOnce) {
  DocumentGate gate;
  std::vector<int> answered;
  gate.pass([&] { answered.push_back(0); });  // open at first: answered at once
  EXPECT_EQ(answered, std::vector<int>({0}));
  gate.close();
  gate.pass([&] { answered.push_back(1); });
  gate.pass([&] {
    answered.push_back(2);
    // a request that comes while the held ones are being answered goes after them
    gate.pass([&] { answered.push_back(4); });
  });
  gate.pass([&] { answered.push_back(3); });
  EXPECT_EQ(answered, std::vector<int>({0}));
  gate.open();
  EXPECT_EQ(answered, std::vector<int>({0, 1, 2, 3, 4}));
  gate.open();  // a second opening answers nothing again
  gate.pass([&] { answered.push_back(5); });
  EXPECT_EQ(answered, std::vector<int>({0, 1, 2, 3, 4, 5}));
}

// Requests arrive on the DevTools reader's thread while the start opens the gate on another: none is lost
// and none is answered twice.
TEST(DocumentGate, RequestsRacingTheOpeningAreEachAnsweredOnce) {
  for (int round = 0; round < 200; ++round) {
    DocumentGate gate;
    gate.close();
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::atomic<int>> counts(kThreads * kEach);
    std::atomic<bool> go{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
      senders.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) gate.pass([&counts, n = t * kEach + i] { counts[n]++; });
      });
    go = true;
    gate.open();
    for (auto& s : senders) s.join();
    for (std::size_t n = 0; n < counts.size(); ++n) ASSERT_EQ(counts[n].load(), 1) << "round " << round << ", request " << n;
  }
}
