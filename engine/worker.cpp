#include "engine.hpp"

#include <cstdio>

namespace tavlo::engine {

Worker::Worker(Store& store, Readers readers, std::filesystem::path files)
    : store_(store), readers_(std::move(readers)), files_(std::move(files)) {
  readers_.stop = &stop_;
  thread_ = std::thread([this] { run(); });
}

Worker::~Worker() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void Worker::wake() {
  {
    std::lock_guard g(lock_);
    pending_ = true;
  }
  cv_.notify_one();
}

void Worker::stop() {
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  cv_.notify_one();
}

void Worker::run() {
  for (;;) {
    {
      std::unique_lock g(lock_);
      cv_.wait(g, [&] { return stop_.load() || pending_; });
      if (stop_) return;
      pending_ = false;
    }
    while (!stop_) {
      auto doc = store_.take_queued();
      if (!doc) break;
      std::expected<Extracted, std::string> got;
      if (doc->kind == "link") got = extract_link(readers_, doc->source.value_or(""));
      else got = extract_file(readers_, doc->kind, files_ / doc->stored.value_or(doc->id));
      if (stop_) return;  // left in "processing", which the next start reads again
      if (got) {
        store_.finish(doc->id, got->text, got->passages, got->page_count, got->title);
      } else {
        std::fprintf(stderr, "document %s: %s\n", doc->id.c_str(), got.error().c_str());
        store_.fail(doc->id, got.error());
      }
    }
  }
}

}  // namespace tavlo::engine
