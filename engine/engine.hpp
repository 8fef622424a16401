// The engine's HTTP service: the options it was started with, its store and the worker that reads
// documents.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "extract.hpp"
#include "store.hpp"

namespace tavlo::engine {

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

class Worker {
 public:
  Worker(Store& store, Readers readers, std::filesystem::path files);
  ~Worker();  // stops and joins
  void wake();
  void stop();

 private:
  void run();
  Store& store_;
  Readers readers_;
  std::filesystem::path files_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable cv_;
  bool pending_ = true;
  std::thread thread_;
};

// Serves until standard input reaches its end. Returns the process's exit code.
int serve(const Options& options, const std::string& token);

}  // namespace tavlo::engine
