// A small network of computers made by a test out of network namespaces: each host has its own loopback
// and one veth interface on a bridge in a hub namespace (10.211.0.N/24, N from 1), so that what runs on
// one host reaches another only over that network, never through loopback. Needs root (`ip netns`);
// `make` says why when it cannot. The names hold the test's pid, and namespaces left by a test that
// died are deleted by the next one.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/process.hpp"
#include "support/processes.hpp"

namespace tavlo::test {

// Runs a program to its end with its output discarded; its exit code, or -1.
inline int run_program(const std::string& program, const std::vector<std::string>& args) {
  auto found = platform::find_on_path(program);
  if (!found) return -1;
  platform::ProcessOptions o;
  o.program = *found;
  o.args = args;
  o.out = platform::Stdio::Null;
  o.err = platform::Stdio::Null;
  auto p = platform::Process::spawn(o);
  if (!p) return -1;
  auto st = p->wait_for(std::chrono::seconds(30));
  if (!st) {
    p->kill_tree();
    p->wait();
    return -1;
  }
  return st->code.value_or(-1);
}

class Lan {
 public:
  static std::expected<Lan, std::string> make(int hosts) {
    if (::geteuid() != 0) return std::unexpected(std::string("network namespaces need root, and this test runs as a user"));
    if (!platform::find_on_path("ip")) return std::unexpected(std::string("no `ip` program (iproute2) to make namespaces"));
    remove_left_over();
    Lan lan;
    lan.prefix_ = "tvs" + std::to_string(::getpid());
    lan.hosts_ = hosts;
    lan.made_ = true;
    const std::string hub = lan.prefix_ + "-hub";
    auto ip = [](std::vector<std::string> args) { return run_program("ip", args) == 0; };
    bool ok = ip({"netns", "add", hub}) && ip({"-n", hub, "link", "add", "br0", "type", "bridge"}) &&
              ip({"-n", hub, "link", "set", "br0", "up"});
    for (int i = 0; ok && i < hosts; ++i) {
      const std::string ns = lan.ns(i), port = "p" + std::to_string(i);
      ok = ip({"netns", "add", ns}) && ip({"-n", ns, "link", "set", "lo", "up"}) &&
           ip({"-n", ns, "link", "add", "eth0", "type", "veth", "peer", "name", port, "netns", hub}) &&
           ip({"-n", hub, "link", "set", port, "master", "br0"}) && ip({"-n", hub, "link", "set", port, "up"}) &&
           ip({"-n", ns, "addr", "add", lan.address(i) + "/24", "dev", "eth0"}) && ip({"-n", ns, "link", "set", "eth0", "up"});
    }
    if (!ok) return std::unexpected(std::string("`ip netns` cannot make the test's network namespaces here"));
    for (int i = 0; i < hosts; ++i) lan.threads_.push_back(std::make_unique<HostThread>(lan.ns(i)));
    return lan;
  }

  Lan() = default;
  Lan(Lan&& o) noexcept
      : prefix_(std::move(o.prefix_)), hosts_(o.hosts_), made_(o.made_), threads_(std::move(o.threads_)) {
    o.made_ = false;
  }
  Lan& operator=(Lan&&) = delete;
  ~Lan() {
    threads_.clear();
    if (!made_) return;
    for (int i = 0; i < hosts_; ++i) run_program("ip", {"netns", "del", ns(i)});
    run_program("ip", {"netns", "del", prefix_ + "-hub"});
  }

  std::string ns(int host) const { return prefix_ + "-" + std::to_string(host); }
  std::string address(int host) const { return "10.211.0." + std::to_string(host + 1); }
  // Unplugs or plugs in a host's cable: its side of the veth pair goes down or up.
  bool set_link(int host, bool up) { return run_program("ip", {"-n", ns(host), "link", "set", "eth0", up ? "up" : "down"}) == 0; }

  // Runs `f` on the host's own thread, which lives inside its namespace as long as the network: the
  // sockets it opens and the processes it starts are that host's (and a child that is told to end with
  // the thread that started it lives on).
  template <class F>
  auto in(int host, F&& f) const -> decltype(f()) {
    using R = decltype(f());
    std::optional<std::conditional_t<std::is_void_v<R>, int, R>> out;
    std::function<void()> task = [&] {
      if constexpr (std::is_void_v<R>) {
        f();
        out.emplace(0);
      } else {
        out.emplace(f());
      }
    };
    threads_[static_cast<std::size_t>(host)]->run(task);
    if constexpr (!std::is_void_v<R>) return std::move(*out);
  }

 private:
  // One thread inside a namespace, running what it is handed, one thing at a time.
  class HostThread {
   public:
    explicit HostThread(std::string ns) {
      thread_ = std::thread([this, ns] {
        int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (!entered) std::abort();  // never run a host's work in the test's own namespace
        std::unique_lock lk(mu_);
        for (;;) {
          cv_.wait(lk, [&] { return stop_ || task_; });
          if (stop_) return;
          (*task_)();
          task_ = nullptr;
          cv_.notify_all();
        }
      });
    }
    ~HostThread() {
      {
        std::lock_guard g(mu_);
        stop_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }
    void run(std::function<void()>& task) {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return !task_; });
      task_ = &task;
      cv_.notify_all();
      cv_.wait(lk, [&] { return task_ != &task; });
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()>* task_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
  };

  // Namespaces of test processes that are gone.
  static void remove_left_over() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/run/netns", ec)) {
      std::string name = e.path().filename().string();
      if (!name.starts_with("tvs")) continue;
      auto dash = name.find('-');
      if (dash == std::string::npos) continue;
      int pid = std::atoi(name.substr(3, dash - 3).c_str());
      if (pid > 0 && !running(pid)) run_program("ip", {"netns", "del", name});
    }
  }

  std::string prefix_;
  int hosts_ = 0;
  bool made_ = false;
  std::vector<std::unique_ptr<HostThread>> threads_;
};

}  // namespace tavlo::test
