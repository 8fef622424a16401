// The engine's own Syncthing: Debian's `syncthing`, started as a child of the engine with a home in the
// sync folder, its GUI and REST API on 127.0.0.1 at a port and with a key chosen afresh at each start
// (handed over in its environment, never written down), global discovery, relays, NAT traversal, usage
// reports, crash reports and upgrades off unless asked for. It runs as one process (the engine is its
// monitor) under `setpriv --pdeathsig KILL`, so that it ends with the engine even when the engine is killed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"

namespace tavlo::engine::sync {

// Syncthing beside the engine in its runtime folder (a package that carries its own), else on PATH.
std::optional<std::filesystem::path> find_syncthing(const std::filesystem::path& runtime);

// Blocking calls to the REST API with a deadline each; for the sync thread only.
class Rest {
 public:
  struct Reply {
    long status = 0;
    std::string body;
    bool ok() const { return status >= 200 && status < 300; }
  };
  void point(std::uint16_t port, std::string key) {
    port_ = port;
    key_ = std::move(key);
  }
  // None when nothing answered.
  std::optional<Reply> call(const std::string& method, const std::string& path, const nlohmann::json* body = nullptr,
                            std::chrono::seconds deadline = std::chrono::seconds(10)) const;
  // The parsed body of a 2xx answer, or none.
  std::optional<nlohmann::json> get(const std::string& path) const;
  bool send(const std::string& method, const std::string& path, const nlohmann::json& body) const;

 private:
  std::uint16_t port_ = 0;
  std::string key_;
};

class Syncthing {
 public:
  Syncthing(std::filesystem::path program, std::filesystem::path home, std::filesystem::path log);
  ~Syncthing();  // stops it

  // Keys and a first configuration made before its first start, so that not even that start looks for
  // discovery servers or relays or listens on every port. Ends a Syncthing of this home left running
  // by an engine that was killed.
  std::expected<void, std::string> prepare(std::uint16_t listen_port);
  std::expected<void, std::string> start();
  bool running();
  // The REST API answers.
  bool answering() const;
  // Asks it to shut down, and ends it if it has not within a few seconds.
  void stop();
  const Rest& rest() const { return rest_; }
  int pid() const { return child_ ? child_->pid() : -1; }

 private:
  void end_left_over();
  std::filesystem::path program_, home_, log_;
  std::optional<platform::Process> child_;
  Rest rest_;
};

// A TCP port nobody listens on now, on `address` ("127.0.0.1", "0.0.0.0"); `prefer` when it is free.
std::uint16_t free_port(const char* address, std::uint16_t prefer = 0);
// The addresses of this computer another could reach, for an invite: every up interface but loopback.
std::vector<std::string> listen_addresses(std::uint16_t port);

}  // namespace tavlo::engine::sync
