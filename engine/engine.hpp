// The engine's HTTP service: the options it was started with, its store and the worker that reads
// documents.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "extract.hpp"
#include "store.hpp"

namespace tavlo::engine {

// JSON as the engine sends and keeps it: one line, text that is not UTF-8 replaced rather than thrown on.
inline std::string dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Options {
  std::string language = "it";
  std::filesystem::path data, runtime, models;
  std::optional<std::filesystem::path> audio;
  std::optional<std::string> chat_model;
  std::optional<std::filesystem::path> sync;  // the sync folder, when sync is on
};

// Short plain-text messages in the engine's language.
enum class Msg {
  unauthorized, not_found, notebook_not_found, document_not_found, bad_json, method, bad_url, bad_path,
  file_missing, not_a_file, unsupported, unreadable, no_file, sync_off, sync_unavailable, bad_search_mode,
  empty_question, too_large,
};
std::string message(const Options& options, Msg m);

// Reads queued documents: a few reader threads extract their texts side by side, and what they finish is
// written in batches (one index commit and one transaction each), so that taking in many small files goes
// at the pace of the index rather than of one commit per file.
class Worker {
 public:
  Worker(Store& store, Readers readers, std::filesystem::path files);
  ~Worker();  // stops and joins; what is read by then is written, the rest is read again at the next start
  void wake();
  void stop();

 private:
  void feed();
  void read();
  Store& store_;
  Readers readers_;
  std::filesystem::path files_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable cv_;       // the feeder: new work queued, or a document read
  std::condition_variable work_cv_;  // the readers: documents to read
  bool pending_ = true;              // the store may hold queued documents not taken yet
  std::deque<Document> todo_;
  std::vector<Store::Outcome> done_;
  std::chrono::steady_clock::time_point first_done_, last_claim_;
  std::size_t reading_ = 0;  // taken by a reader, not yet done
  std::thread feeder_;
  std::vector<std::thread> readers_threads_;
};

// Serves until standard input reaches its end. Returns the process's exit code.
int serve(const Options& options, const std::string& token);

}  // namespace tavlo::engine
