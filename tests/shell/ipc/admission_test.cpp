// Admission to the command channel with real connections on 127.0.0.1: the origin and the token are checked
// before anything runs, stalled connections meet their deadlines, and connections without a token are
// bounded per peer. (The descriptor reserve under a flood: flood_test.cpp.)
#include "shell/ipc/fixture.hpp"

namespace tavlo::shell::ipc_test {
namespace {

TEST_F(IpcServerTest, RefusedBeforeAnythingRuns) {
  struct Case {
    const char* what;
    std::string method;
    std::vector<std::string> headers;
    long status;
  };
  std::vector<Case> cases = {
      {"no token", "POST", {"content-type: application/json"}, 401},
      {"unknown token", "POST", {"x-tavlo-token: " + std::string(64, 'a')}, 401},
      {"token of another case", "POST", {"x-tavlo-token: " + token.substr(0, 63) + "X"}, 401},
      {"another origin", "POST", {"x-tavlo-token: " + token, "origin: https://evil.example"}, 403},
      {"http form of our origin", "POST", {"x-tavlo-token: " + token, "origin: http://tavlo.localhost"}, 403},
      {"GET", "GET", {"x-tavlo-token: " + token}, 405},
  };
  for (auto& c : cases) {
    auto r = http_request(c.method, url("echo"), c.headers, "{}");
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(IpcServerGuards, StalledConnectionsAreClosed) {
  start(quick());
  RawSocket silent(server->port());
  RawSocket half(server->port());
  half.send("POST /invoke/echo HTTP/1.1\r\nHost: x\r\nx-tav");
  RawSocket stalled(server->port());
  stalled.send(head("echo", {"x-tavlo-token: " + token, "content-type: application/json"}, 100) + "{\"a\":");
  RawSocket idle(server->port());
  idle.send(tokened("first"));
  EXPECT_EQ(status_line(idle.read(2s, "\"first\"")), "HTTP/1.1 200 OK");
  for (auto* s : {&silent, &half, &stalled, &idle}) EXPECT_TRUE(s->closed_within(3s));
}

// Connections that show no token are bounded per peer: the oldest make way, and a tokened request
// still gets its answer at once.
TEST_F(IpcServerGuards, WaitingConnectionsAreBoundedOldestFirst) {
  auto o = quick();
  o.header_timeout = 20s;  // nothing is closed by its deadline here
  start(o);
  std::vector<RawSocket> flood;
  for (int i = 0; i < 24; ++i) {
    flood.emplace_back(server->port());
    flood.back().send("POST /invoke/x HTTP/1.1\r\n");
  }
  RawSocket page(server->port());
  auto t0 = std::chrono::steady_clock::now();
  page.send(tokened("prompt"));
  EXPECT_EQ(status_line(page.read(2s, "\"prompt\"")), "HTTP/1.1 200 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  // The first sixteen were dropped to make room (eight per peer are kept), the newest still wait.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(flood[i].closed_within(1s)) << i;
  for (int i = 17; i < 24; ++i) EXPECT_FALSE(flood[i].closed_within(50ms)) << i;
}

}  // namespace
}  // namespace tavlo::shell::ipc_test
