// The command channel's server itself: where it listens, the windows' tokens, and its end.
#include "shell/ipc/fixture.hpp"

#include <fcntl.h>
#include <netinet/in.h>

#include <filesystem>

namespace tavlo::shell::ipc_test {
namespace {

TEST_F(IpcServerTest, RevokedWindowLosesAccess) {
  auto call_token = server->issue_token("call");
  server->revoke_window("main");
  auto r = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(r.status, 401);
  auto c = http_request("POST", url("echo"), {"x-tavlo-token: " + call_token, "content-type: application/json"}, "{}");
  EXPECT_EQ(c.status, 200);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, "call");
}

// Half-sent heads, stalled bodies and idle connections are closed by their deadlines.
TEST(IpcToken, FreshAndLong) {
  auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

// The listening socket is on 127.0.0.1 and close-on-exec: no child (the browser above all) inherits it.
TEST(IpcServerStart, ListensOnLoopbackOnlyAndKeepsItFromChildren) {
  IpcServer server(kOrigin, [](Request, Responder respond) { respond(Reply::ok(1)); });
  ASSERT_TRUE(server.start(1).has_value());
  EXPECT_EQ(server.origin(), "http://127.0.0.1:" + std::to_string(server.port()));
  int listening = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
    int accepting = 0;
    socklen_t alen = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &alen) != 0 || !accepting) continue;
    if (ntohs(a.sin_port) != server.port()) continue;
    ++listening;
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(listening, 1);
}

// Stopping twice (as the host's exit and then the destructor do) is safe, and the port is closed once the
// server is gone.
TEST(IpcServerStart, StopsOnceAndClosesItsPort) {
  auto server = std::make_unique<IpcServer>(kOrigin, [](Request, Responder respond) { respond(Reply::ok(1)); });
  ASSERT_TRUE(server->start().has_value());
  const auto port = server->port();
  server->stop();
  server->stop();
  server.reset();
  RawSocket s;
  EXPECT_FALSE(s.connect(port));
}

}  // namespace
}  // namespace tavlo::shell::ipc_test
