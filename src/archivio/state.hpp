// The managed engine state handed to the Archivio commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

#include "platform/process.hpp"

namespace tavlo::archivio {

struct Engine {
  std::uint16_t port = 0;
  std::string token;  // per-start bearer token
  int pid = 0;
  std::shared_ptr<platform::Process> child;  // owns the engine's standard input: closing it stops the engine
};

struct Archivio {
  std::mutex slot_lock;
  std::optional<Engine> engine;           // empty: no engine running
  std::binary_semaphore start_lock{1};    // held across a whole engine start
  // The local-chat generation: a chat goes on only while it still holds the value its own increment
  // produced; `archivio_local_chat_stop` moves it on.
  std::atomic<std::uint64_t> local_chat_generation{0};
  // Where installs look instead of the built-in release server and key; only the test build sets them.
  std::string release_base, release_key;
};

}  // namespace tavlo::archivio
