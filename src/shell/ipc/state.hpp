// The command channel server's state, shared by its acceptor and its sessions.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/fd.hpp"
#include "shell/ipc/admission.hpp"
#include "shell/ipc_server.hpp"

namespace tavlo::shell {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct IpcServer::Impl {
  // Connections by peer address, and those still waiting for their first tokened request, oldest first
  // (before the io context: sessions it still holds at the end reach them as they go).
  std::mutex conn_mu;
  std::map<std::uint32_t, std::size_t> per_peer;
  ipc::WaitingList waiting;
  std::atomic<bool> stopped{false};
  // The acceptor found no room and nothing to drop: a waiting connection that changes (it speaks, is
  // refused or ends) wakes it.
  std::atomic<bool> starved{false};
  std::string allowed_origin;
  Handler handler;
  IpcServer::AssetHandler assets;
  std::string asset_prefix;  // "/asset/<secret>/"
  Options options;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // The accepting side (the acceptor, its pause and the reserve's use) runs on one strand.
  asio::strand<asio::io_context::executor_type> accepting{asio::make_strand(io)};
  tcp::acceptor acceptor{accepting};
  asio::steady_timer pause{accepting};
  // Room for a connection when the descriptor table is full: `spare` (the null device) is held while
  // the server runs, `reserve` is a second descriptor of it. The acceptor closes the reserve and takes a
  // connection into its place at once; the reserve is won back in the place of a dropped connection's
  // descriptor (`room_made`, atomically), so no other thread of the process can take that room between.
  base::UniqueFd spare;
  std::mutex reserve_mu;
  base::UniqueFd reserve;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::map<std::string, std::string> tokens;  // token -> label

  std::optional<std::string> label_of(const std::string& token) {
    std::lock_guard lock(mu);
    auto it = tokens.find(token);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }

  void accept();
  void take();
  void admit(int fd, std::uint32_t peer);
  bool shed_oldest(std::optional<std::uint32_t> peer);
  bool shed_for_room();
  bool use_reserve();
  void regain_reserve();
  void room_made(int fd);
  void wake_acceptor() {
    if (starved.exchange(false) && !stopped) asio::post(accepting, [this] { pause.cancel(); });
  }
};

}  // namespace tavlo::shell
