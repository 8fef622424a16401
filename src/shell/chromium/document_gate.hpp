#pragma once
// Answers to a window's document requests held back until the window is ready for its page.
#include <functional>
#include <mutex>
#include <vector>

namespace tavlo::shell::chromium {

// A window's document requests wait here while the window is not ready for its page (its page script
// registered, the origin's permissions granted): the window may then start its navigation before that,
// and the page still never runs without them.
class DocumentGate {
 public:
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Answers now when open; otherwise when the gate opens.
  void pass(std::function<void()> answer) {
    {
      std::lock_guard lock(mu_);
      if (closed_) {
        held_.push_back(std::move(answer));
        return;
      }
    }
    answer();
  }
  // Answers what waited, in order; what comes meanwhile is answered after it.
  void open() {
    std::unique_lock lock(mu_);
    while (!held_.empty()) {
      std::vector<std::function<void()>> batch;
      batch.swap(held_);
      lock.unlock();
      for (auto& answer : batch) answer();
      lock.lock();
    }
    closed_ = false;
  }

 private:
  std::mutex mu_;
  bool closed_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace tavlo::shell::chromium
