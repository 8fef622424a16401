// Waits that suspend: a value delivered from another thread, the deadline, and what a peer that still
// holds its delivery after the wait (or the whole loop) has gone may do.
#include "platform/await.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

using namespace tavlo;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

// Waits for `start`'s value on a loop of its own and gives back what the wait produced.
std::optional<int> wait_here(platform::StartDelivery<int> start, std::chrono::milliseconds deadline) {
  auto task = [](platform::StartDelivery<int> start,
                 std::chrono::milliseconds deadline) -> asio::awaitable<std::optional<int>> {
    auto r = co_await platform::await_delivery<int>(std::move(start), deadline);
    co_return r;
  };
  return platform::run_here(task(std::move(start), deadline));
}

struct RaceCounts {
  std::atomic<int> settled_by_peer{0}, resumed_with_value{0}, resumed_empty{0}, withdrawn{0};
};

asio::awaitable<void> race_one(platform::StartDelivery<int> start, int i, RaceCounts* counts, std::latch* done) {
  auto r = co_await platform::await_delivery<int>(std::move(start), std::chrono::microseconds(200 + i % 7));
  if (r) {
    EXPECT_EQ(*r, i);
    ++counts->resumed_with_value;
  } else {
    ++counts->resumed_empty;
  }
  done->count_down();
}

}  // namespace

TEST(AwaitDelivery, ValueDeadlineAndLateDeliveries) {
  struct Case {
    const char* name;
    bool deliver_at_once;         // the start delivers before it returns
    bool deliver_from_thread;     // a thread delivers while the wait runs
    std::optional<int> want;
  };
  const Case cases[] = {
      {"delivered at once", true, false, 7},
      {"delivered from another thread", false, true, 7},
      {"never delivered: the deadline", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Deliver<int> kept;
    std::thread peer;
    std::atomic<int> withdrawn{0};
    std::atomic<bool> first_settled{false};
    platform::StartDelivery<int> start = [&](platform::Deliver<int> deliver) -> std::function<void()> {
      kept = deliver;
      if (c.deliver_at_once) first_settled = deliver(7);
      if (c.deliver_from_thread) peer = std::thread([deliver] { (void)deliver(7); });
      return [&withdrawn] { ++withdrawn; };
    };
    const auto deadline = c.want ? 20s : 50ms;
    EXPECT_EQ(wait_here(std::move(start), std::chrono::duration_cast<std::chrono::milliseconds>(deadline)), c.want);
    if (peer.joinable()) peer.join();
    if (c.deliver_at_once) EXPECT_TRUE(first_settled.load());
    // The request is withdrawn only when the deadline came first.
    EXPECT_EQ(withdrawn.load(), c.want ? 0 : 1);
    // The loop that ran the wait is gone: a delivery now finds nothing, from this thread or another.
    EXPECT_FALSE(kept(8));
    std::thread late([kept] { EXPECT_FALSE(kept(9)); });
    late.join();
  }
}

// Many waits on a pool of threads, each raced by a peer thread against a short deadline; whichever comes
// first settles it, exactly once, and the loser learns that it lost. Then the pool is destroyed while
// peers still hold their deliveries, and they deliver into nothing.
TEST(AwaitDelivery, RacesBetweenPeerAndDeadlineSettleOnce) {
  constexpr int kWaits = 400;
  std::vector<platform::Deliver<int>> held(kWaits);
  RaceCounts counts;
  std::vector<std::thread> peers;
  std::mutex held_mu;
  {
    asio::thread_pool pool(4);
    std::latch all_done(kWaits);
    for (int i = 0; i < kWaits; ++i) {
      platform::StartDelivery<int> start = [&, i](platform::Deliver<int> deliver) -> std::function<void()> {
        std::lock_guard lock(held_mu);
        held[i] = deliver;
        peers.emplace_back([deliver, i, &counts] {
          std::this_thread::yield();
          if (deliver(i)) ++counts.settled_by_peer;
        });
        return [&counts] { ++counts.withdrawn; };
      };
      asio::co_spawn(pool, race_one(std::move(start), i, &counts, &all_done), asio::detached);
    }
    all_done.wait();
    {
      std::lock_guard lock(held_mu);
      for (auto& t : peers) t.join();
    }
    EXPECT_EQ(counts.resumed_with_value + counts.resumed_empty, kWaits);
    EXPECT_EQ(counts.settled_by_peer.load(), counts.resumed_with_value.load());
    EXPECT_EQ(counts.withdrawn.load(), counts.resumed_empty.load());
    pool.join();
  }
  // The pool is gone; so are the waits.
  for (auto& d : held) EXPECT_FALSE(d(-1));
}

TEST(AwaitReadable, AProcessEndAndTheDeadline) {
  // A pipe stands for a pidfd: readable once its writer writes or closes.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto wait = [](int fd, std::chrono::milliseconds d) -> asio::awaitable<bool> {
    auto r = co_await platform::await_readable(fd, d);
    co_return r;
  };
  EXPECT_FALSE(platform::run_here(wait(fds[0], 50ms)));
  std::thread writer([fd = fds[1]] { ::close(fd); });
  EXPECT_TRUE(platform::run_here(wait(fds[0], 20s)));
  writer.join();
  ::close(fds[0]);
}

// A value asked for early and needed later: set before the wait, set by another thread during it, or not
// at all by the deadline; only the first value counts, and a value set after a wait gave up is dropped.
TEST(OneValue, SetBeforeDuringOrNeverAndOnlyTheFirstCounts) {
  auto get = [](std::shared_ptr<platform::OneValue<int>> v, std::chrono::milliseconds d) -> asio::awaitable<std::optional<int>> {
    auto r = co_await v->get(d);
    co_return r;
  };
  auto before = std::make_shared<platform::OneValue<int>>();
  before->set(1);
  before->set(2);
  EXPECT_EQ(platform::run_here(get(before, 10ms)), std::optional<int>(1));

  auto during = std::make_shared<platform::OneValue<int>>();
  std::thread setter([during] {
    std::this_thread::sleep_for(50ms);
    during->set(3);
    during->set(4);
  });
  EXPECT_EQ(platform::run_here(get(during, 20s)), std::optional<int>(3));
  setter.join();

  auto never = std::make_shared<platform::OneValue<int>>();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::run_here(get(never, 50ms)), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
  never->set(5);  // the wait is gone: nothing to resume
  EXPECT_EQ(platform::run_here(get(never, 10ms)), std::optional<int>(5));
}
