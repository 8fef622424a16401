/*
 * Delivers queued items to a page in order, as script batches with one in flight at a time. Items
 * wait until attach names a session. Whoever sets in_flight_ under the lock runs flush, and each
 * send's completion runs it again until the outbox is empty.
 */
#include "shell/chromium/push_queue.hpp"

namespace tavlo::shell::chromium {

PushQueue::PushQueue(Send send) : send_(std::move(send)) {}

void PushQueue::push(std::string item) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    outbox_.push_back(std::move(item));
    if (in_flight_ || session_.empty()) return;
    in_flight_ = true;
  }
  // Outside the block above, because flush takes the non-recursive mu_ itself.
  flush();
}

void PushQueue::attach(std::string session) {
  {
    std::lock_guard lock(mu_);
    session_ = std::move(session);
    if (stopped_ || outbox_.empty() || in_flight_ || session_.empty()) return;
    in_flight_ = true;
  }
  flush();
}

void PushQueue::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  outbox_.clear();
}

void PushQueue::flush() {
  std::string batch = "window.__tavloDeliver&&window.__tavloDeliver([";
  std::string session;
  {
    std::lock_guard lock(mu_);
    if (outbox_.empty() || stopped_) {
      in_flight_ = false;
      return;
    }
    session = session_;
    bool first = true;
    // The size is checked before appending, so a batch may overshoot the limit by its last item,
    // which is never split.
    while (!outbox_.empty() && batch.size() < kBatchLimit) {
      if (!first) batch.push_back(',');
      batch += outbox_.front();
      outbox_.pop_front();
      first = false;
    }
  }
  batch += "])";
  auto self = shared_from_this();
  if (!send_(std::move(batch), session, [self] { self->flush(); })) {
    std::lock_guard lock(mu_);
    in_flight_ = false;
  }
}

}  // namespace tavlo::shell::chromium
