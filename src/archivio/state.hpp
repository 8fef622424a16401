// The managed engine state handed to the Archivio commands.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "archivio/turns.hpp"
#include "platform/process.hpp"

namespace tavlo::archivio {

struct Engine {
  std::uint16_t port = 0;
  std::string token;  // per-start bearer token
  int pid = 0;
  std::shared_ptr<platform::Process> child;  // owns the engine's standard input: closing it stops the engine
};

// How long the archive waits on each of its peers. Tests shorten them.
struct Waits {
  std::chrono::milliseconds engine_ready{std::chrono::seconds(300)};  // the ready line of a start
  std::chrono::milliseconds engine_call{std::chrono::seconds(120)};   // one request to the engine's API
  std::chrono::milliseconds engine_exit{std::chrono::seconds(10)};    // a killed engine's end
  std::chrono::seconds chat_silence{120};  // a local chat whose engine sends nothing for this long ends
  std::chrono::seconds release_stall{60};  // a release download that receives nothing for this long ends
};

struct Archivio {
  std::mutex slot_lock;
  std::optional<Engine> engine;           // empty: no engine running
  Turns start_lock;                       // held across a whole engine start
  Waits waits;
  // The local-chat generation: a chat goes on only while it still holds the value its own increment
  // produced; `archivio_local_chat_stop` moves it on.
  std::atomic<std::uint64_t> local_chat_generation{0};
  // Where installs look instead of the built-in release server and key; only the test build sets them.
  std::string release_base, release_key;
};

}  // namespace tavlo::archivio
