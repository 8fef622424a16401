#include "engine.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tavlo::engine {
namespace {

constexpr int kClaim = 256;                             // queued documents taken from the store at once
constexpr std::size_t kBatch = 512;                     // documents read written in one go at most
constexpr auto kLinger = std::chrono::milliseconds(50); // how long a read document waits for others
constexpr auto kClaimGap = std::chrono::milliseconds(10);

// Reading documents is background work: its threads yield to the ones that answer requests, so that
// the list and search keep answering quickly while many documents are read (on a busy computer the list's
// p99 went from 66-104 ms to 30-48 ms beside it; the intake stayed above a quarter of the bare index).
void in_background() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5); }

unsigned reader_count() {
  unsigned n = std::thread::hardware_concurrency() / 2;
  return std::clamp(n, 1u, 4u);
}

}  // namespace

Worker::Worker(Store& store, Readers readers, std::filesystem::path files)
    : store_(store), readers_(std::move(readers)), files_(std::move(files)) {
  readers_.stop = &stop_;
  feeder_ = std::thread([this] { feed(); });
  for (unsigned i = 0; i < reader_count(); ++i) readers_threads_.emplace_back([this] { read(); });
}

Worker::~Worker() {
  stop();
  for (auto& t : readers_threads_)
    if (t.joinable()) t.join();
  if (feeder_.joinable()) feeder_.join();
}

void Worker::wake() {
  {
    std::lock_guard g(lock_);
    pending_ = true;
  }
  cv_.notify_all();
}

void Worker::stop() {
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  cv_.notify_all();
  work_cv_.notify_all();
}

void Worker::feed() {
  in_background();
  // The index made to hold exactly the ready documents, in the engine's language, before anything new.
  store_.reconcile_index(readers_.language);
  std::unique_lock g(lock_);
  for (;;) {
    // Written: a full batch, or what is done once it has waited long enough for others to join it (files
    // sent one a request arrive one by one: each would otherwise cost a commit of its own).
    if (!done_.empty() && (stop_ || done_.size() >= kBatch || std::chrono::steady_clock::now() - first_done_ >= kLinger)) {
      auto batch = std::move(done_);
      done_.clear();
      g.unlock();
      store_.finish_many(batch);
      g.lock();
      continue;
    }
    if (stop_) {
      if (reading_ == 0) return;
      cv_.wait(g);  // the readers end what they hold (a read stopped halfway is read again next time)
      continue;
    }
    if (pending_ && todo_.size() < static_cast<std::size_t>(kClaim) / 2) {
      // Files sent one a request are claimed together: a claim is a write of its own.
      if (auto next = last_claim_ + kClaimGap; std::chrono::steady_clock::now() < next) {
        cv_.wait_until(g, next);
        continue;
      }
      last_claim_ = std::chrono::steady_clock::now();
      pending_ = false;
      g.unlock();
      auto docs = store_.take_queued(kClaim);
      g.lock();
      if (!docs.empty()) {
        pending_ = true;  // there may be more
        for (auto& d : docs) todo_.push_back(std::move(d));
        work_cv_.notify_all();
      }
      continue;
    }
    if (!done_.empty()) cv_.wait_until(g, first_done_ + kLinger);
    else cv_.wait(g);
  }
}

void Worker::read() {
  in_background();
  std::unique_lock g(lock_);
  for (;;) {
    work_cv_.wait(g, [&] { return stop_.load() || !todo_.empty(); });
    if (stop_) return;
    Document doc = std::move(todo_.front());
    todo_.pop_front();
    ++reading_;
    if (todo_.size() < static_cast<std::size_t>(kClaim) / 2) cv_.notify_all();
    g.unlock();
    std::expected<Extracted, std::string> got;
    if (doc.kind == "link") got = extract_link(readers_, doc.source.value_or(""));
    else got = extract_file(readers_, doc.kind, files_ / doc.stored.value_or(doc.id));
    Store::Outcome o;
    o.id = doc.id;
    if (got) {
      o.ok = true;
      o.text_or_error = std::move(got->text);
      o.passages = std::move(got->passages);
      o.page_count = got->page_count;
      o.title = std::move(got->title);
    } else {
      std::fprintf(stderr, "document %s: %s\n", doc.id.c_str(), got.error().c_str());
      o.text_or_error = got.error();
    }
    g.lock();
    --reading_;
    // A read cut short by the engine's end is not kept: the document stays "processing" and is read
    // again at the next start.
    if (!stop_ || got) {
      if (done_.empty()) first_done_ = std::chrono::steady_clock::now();
      done_.push_back(std::move(o));
    }
    cv_.notify_all();
  }
}

}  // namespace tavlo::engine
