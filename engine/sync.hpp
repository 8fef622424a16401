// Sync between engines: an invite gives a ticket (this engine's port and a sync secret), a join takes
// one; from then on each engine pulls the other's documents it lacks, compared by the digest of their
// files, on a thread of its own. Peers reach the sync routes with the secret, never the bearer token.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "store.hpp"

namespace tavlo::engine {

class Worker;

class Sync {
 public:
  Sync(std::filesystem::path folder, Store& store, Worker& worker, std::filesystem::path files);
  ~Sync();  // stops and joins

  void set_port(std::uint16_t port) { port_ = port; }
  // The ticket for another engine; makes the secret on first use.
  std::string invite();
  // Takes a ticket: the peer is kept and pulled from, and told to pull from us. False for a bad ticket.
  bool join(const std::string& ticket);
  // A peer that joined us says where it is.
  bool hello(const nlohmann::json& body);
  bool secret_matches(std::string_view given) const;
  // Documents with a stored file, for a peer: id, title, kind, sha256.
  nlohmann::json documents() const;
  std::optional<std::string> file(const std::string& id) const;
  nlohmann::json state() const;

 private:
  struct Peer {
    std::uint16_t port = 0;
    std::string secret;
    bool greeted = false;
  };
  void run();
  void pull(Peer& peer);
  void save_peers();
  bool add_peer(std::uint16_t port, const std::string& secret, bool greeted);

  std::filesystem::path folder_, files_;
  Store& store_;
  Worker& worker_;
  std::atomic<std::uint16_t> port_{0};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string secret_;
  std::vector<Peer> peers_;
  std::uint64_t received_ = 0;
  bool stop_ = false, wake_ = false;
  std::thread thread_;
};

}  // namespace tavlo::engine
