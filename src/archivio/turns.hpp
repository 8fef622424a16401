// A lock for coroutines: who waits for it gives up the thread, within a deadline. The holder's `Turn`
// hands the lock to the next waiter still waiting when it goes.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "platform/await.hpp"

namespace tavlo::archivio {

class Turns {
 public:
  class Turn {
   public:
    Turn() = default;
    explicit Turn(Turns* owner) : owner_(owner) {}
    Turn(Turn&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Turn& operator=(Turn&& o) noexcept {
      if (this != &o) {
        if (owner_) owner_->release();
        owner_ = std::exchange(o.owner_, nullptr);
      }
      return *this;
    }
    ~Turn() {
      if (owner_) owner_->release();
    }

   private:
    Turns* owner_ = nullptr;
  };

  // The turn at once when nobody holds it.
  std::optional<Turn> try_take() {
    std::lock_guard lock(mu_);
    if (held_) return std::nullopt;
    held_ = true;
    return Turn(this);
  }

  // The turn, or none when `deadline` passed first.
  boost::asio::awaitable<std::optional<Turn>> take(std::chrono::steady_clock::duration deadline) {
    if (auto t = try_take()) co_return std::move(t);
    platform::StartDelivery<bool> start = [this](platform::Deliver<bool> deliver) -> std::function<void()> {
      std::unique_lock lock(mu_);
      if (!held_) {
        held_ = true;
        lock.unlock();
        deliver(true);
        return {};
      }
      waiting_.push_back(std::move(deliver));
      return {};  // a waiter that gave up refuses the turn when it is offered
    };
    auto got = co_await platform::await_delivery<bool>(std::move(start), deadline);
    if (!got) co_return std::nullopt;
    co_return Turn(this);
  }

 private:
  void release() {
    std::lock_guard lock(mu_);
    while (!waiting_.empty()) {
      auto next = std::move(waiting_.front());
      waiting_.pop_front();
      if (next(true)) return;  // handed on: still held
    }
    held_ = false;
  }

  std::mutex mu_;
  bool held_ = false;
  std::deque<platform::Deliver<bool>> waiting_;
};

}  // namespace tavlo::archivio
