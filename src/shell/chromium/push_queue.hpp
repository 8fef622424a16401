// The pushes to one window's page (events and channel messages), in order: one evaluate at a time,
// carrying everything queued meanwhile, so that order is kept and the batch grows with the load.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavlo::shell::chromium {

class PushQueue : public std::enable_shared_from_this<PushQueue> {
 public:
  // Evaluates `expression` in the page of `session` and calls `done` once it was answered (or failed);
  // false when nothing can be sent any more.
  using Send = std::function<bool(std::string expression, const std::string& session, std::function<void()> done)>;

  explicit PushQueue(Send send);

  // One serialised item of a batch; any thread.
  void push(std::string item);
  // The page's session exists: what was queued before it goes now.
  void attach(std::string session);
  // The window is gone: what is queued is dropped and later items are refused.
  void stop();

  // The most text one batch carries (one item larger than this goes alone).
  static constexpr std::size_t kBatchLimit = 8u << 20;

 private:
  void flush();

  Send send_;
  std::mutex mu_;
  std::deque<std::string> outbox_;
  std::string session_;
  bool in_flight_ = false;
  bool stopped_ = false;
};

}  // namespace tavlo::shell::chromium
