// The command channel under attack from other local programs: floods of token-less requests (with and
// without their bodies), hundreds of half-sent requests, an announced body of 2 GB and a full
// descriptor table. Through all of it a tokened command still gets its answer at once. Every loop is
// bounded in count and time; everything stays on 127.0.0.1.
#include "shell/ipc_server.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/raw_socket.hpp"

namespace tavlo::shell {
namespace {

using test::RawSocket;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kOrigin = "https://tavlo.localhost";
// "At once" for a command on an idle loopback channel; the faults this program guards against
// delayed it by seconds, or forever.
constexpr auto kPrompt = 2s;

std::string head(const std::string& command, const std::string& token, std::uint64_t length,
                 const std::string& type = "application/json") {
  std::string out = "POST /invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-type: " + type + "\r\n";
  if (!token.empty()) out += "x-tavlo-token: " + token + "\r\n";
  return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Virtual size of this process, in bytes (what an up-front reservation would show at once).
std::uint64_t vm_size() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

int open_descriptors() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

class IpcFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    IpcServer::Options o;
    o.header_timeout = 1s;
    o.body_timeout = 1s;
    server = std::make_unique<IpcServer>(kOrigin, [](Request r, Responder respond) { respond(Reply::ok(r.command)); }, o);
    ASSERT_TRUE(server->start().has_value());
    token = server->issue_token("main");
  }

  // One tokened command on a fresh connection (made beforehand when given): the time to its answer.
  Clock::duration tokened_round_trip(RawSocket* made = nullptr) {
    RawSocket own;
    RawSocket& s = made ? *made : own;
    auto t0 = Clock::now();
    EXPECT_TRUE(s.connect(server->port()));
    s.send(head("prompt", token, 2) + "{}");
    auto reply = s.read(10s, "\"prompt\"");
    EXPECT_NE(reply.find("\"prompt\""), std::string::npos) << reply;
    return Clock::now() - t0;
  }

  std::unique_ptr<IpcServer> server;
  std::string token;
};

TEST_F(IpcFlood, SurvivesFloodsHalfSentRequestsAndAFullDescriptorTable) {
  const auto vm_before = vm_size();

  SCOPED_TRACE("step 1");
  // 1. Token-less floods from eight threads: heads announcing 2 GB, and heads followed by 256 KiB of
  //    body. Each is refused on its head; a tokened command meanwhile answers at once.
  std::atomic<bool> flooding{true};
  std::atomic<int> refused{0}, unanswered{0};
  std::vector<std::thread> flooders;
  for (int t = 0; t < 8; ++t)
    flooders.emplace_back([&, t] {
      std::string body(256 << 10, 'x');
      for (int i = 0; i < 150 && flooding; ++i) {
        RawSocket s(server->port());
        bool with_body = (i + t) % 2 == 0;
        s.send(head("save_download", "", with_body ? body.size() : 2000000000ull, "application/octet-stream"));
        if (with_body) s.send(body);
        auto reply = s.read(5s, "\r\n\r\n");
        if (reply.rfind("HTTP/1.1 401", 0) == 0) ++refused;
        else ++unanswered;
      }
    });
  // The tokened commands go while the flood is on: on a loaded machine the flooders' threads may start
  // only after twenty quick commands would have ended.
  const auto flood_deadline = Clock::now() + 30s;
  while (refused + unanswered < 8 && Clock::now() < flood_deadline) std::this_thread::sleep_for(5ms);
  Clock::duration worst{};
  for (int i = 0; i < 20; ++i) worst = std::max(worst, tokened_round_trip());
  flooding = false;
  for (auto& t : flooders) t.join();
  EXPECT_LT(worst, kPrompt);
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(unanswered.load(), 0);

  SCOPED_TRACE("step 2");
  // 2. A tokened head announcing 2 GB to the one command that may take that much, with a little body:
  //    nothing is set aside for the announced length.
  {
    RawSocket big(server->port());
    big.send(head("save_download", token, 2000000000ull, "application/octet-stream"));
    big.send(std::string(1 << 20, 'y'));
    EXPECT_LT(tokened_round_trip(), kPrompt);
    EXPECT_LT(vm_size(), vm_before + (1ull << 30));
  }

  SCOPED_TRACE("step 3");
  // 3. Five hundred half-sent requests: a tokened command answers at once, and their deadline closes
  //    them all (the oldest already made way for newer ones).
  {
    std::vector<RawSocket> half;
    for (int i = 0; i < 500; ++i) {
      half.emplace_back(server->port());
      half.back().send("POST /invoke/save_download HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le");
    }
    EXPECT_LT(tokened_round_trip(), kPrompt);
    int open = 0;
    for (auto& s : half) open += s.closed_within(3s) ? 0 : 1;
    EXPECT_EQ(open, 0);
  }

  SCOPED_TRACE("step 4");
  // 4. A full descriptor table: connections are opened until no descriptor is left; the tokened
  //    command's socket was made before. The server makes room instead of spinning on refusals.
  {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(open_descriptors() + 120);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RawSocket page;
    ASSERT_TRUE(page.valid());
    std::vector<RawSocket> filling;
    for (int i = 0; i < 4000; ++i) {
      RawSocket s;
      if (!s.valid()) break;
      if (!s.connect(server->port())) break;
      s.send("POST /invoke/x HTTP/1.1\r\n");
      filling.push_back(std::move(s));
    }
    EXPECT_LT(filling.size(), 4000u);  // the table did fill
    auto took = tokened_round_trip(&page);
    filling.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_LT(took, kPrompt);
  }

  SCOPED_TRACE("step 5");
  // 5. And afterwards, business as usual.
  EXPECT_LT(tokened_round_trip(), kPrompt);
}

}  // namespace
}  // namespace tavlo::shell
