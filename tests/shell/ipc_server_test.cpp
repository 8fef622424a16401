// The command channel's HTTP server with real requests on 127.0.0.1.
#include "shell/ipc_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

#include "shell/http_client.hpp"

namespace tavlo::shell {
namespace {

using test::http_request;

constexpr const char* kOrigin = "https://tavlo.localhost";

class IpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<IpcServer>(kOrigin, [this](Request r, Responder respond) {
      {
        std::lock_guard lock(mu);
        seen.push_back(r);
      }
      calls++;
      if (r.command == "fail") return respond(Reply::fail("it went wrong"));
      if (r.command == "twice") {
        respond(Reply::ok("first"));
        respond(Reply::ok("second"));
        return;
      }
      if (r.command == "later") {
        std::thread([respond] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          respond(Reply::ok(42));
        }).detach();
        return;
      }
      if (r.is_raw()) return respond(Reply::raw(*r.raw_body()));
      respond(Reply::ok(*r.json_body()));
    });
    ASSERT_TRUE(server->start().has_value());
    token = server->issue_token("main");
  }
  std::string url(const std::string& command) { return server->origin() + "/invoke/" + command; }

  std::unique_ptr<IpcServer> server;
  std::string token;
  std::mutex mu;
  std::vector<Request> seen;
  std::atomic<int> calls{0};
};

TEST_F(IpcServerTest, JsonCommandCarriesNameWindowAndArguments) {
  auto r = http_request("POST", url("plugin%3Afs%7Cread_file"),
                        {"x-tavlo-token: " + token, "content-type: application/json", std::string("origin: ") + kOrigin},
                        R"({"path":"a b","n":[1,2]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"path":"a b","n":[1,2]})"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, "plugin:fs|read_file");
  EXPECT_EQ(seen[0].window, "main");
}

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

TEST_F(IpcServerTest, PreflightAnswersOurOriginOnlyAndRunsNothing) {
  auto r = http_request("OPTIONS", url("echo"),
                        {std::string("origin: ") + kOrigin, "access-control-request-method: POST",
                         "access-control-request-headers: x-tavlo-token, content-type, x-file-name"});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  EXPECT_EQ(r.headers["access-control-allow-methods"], "POST");
  EXPECT_EQ(r.headers["access-control-allow-headers"], "x-tavlo-token, content-type, x-file-name");
  auto other = http_request("OPTIONS", url("echo"), {"origin: https://evil.example", "access-control-request-method: POST"});
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(IpcServerTest, RawBodyArrivesAsBytesWithItsHeaders) {
  std::string body(5 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : body) c = static_cast<char>(rng());
  auto r = http_request("POST", url("save_download"),
                        {"x-tavlo-token: " + token, "content-type: application/octet-stream",
                         "X-File-Name: r%C3%A9sum%C3%A9.pdf", "x-max-side: +300"},
                        body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/octet-stream");
  EXPECT_TRUE(r.body == body);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].is_raw());
  ASSERT_NE(seen[0].header("x-file-name"), nullptr);
  EXPECT_EQ(*seen[0].header("x-file-name"), "r%C3%A9sum%C3%A9.pdf");
  EXPECT_EQ(*seen[0].header("X-MAX-SIDE"), "+300");
  EXPECT_EQ(seen[0].header("x-tavlo-token"), nullptr);  // the secret is not handed to handlers
}

TEST_F(IpcServerTest, RepliesErrorsOnceAndFromOtherThreads) {
  auto fail = http_request("POST", url("fail"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(fail.status, 400);
  EXPECT_EQ(fail.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(fail.body, "it went wrong");
  auto twice = http_request("POST", url("twice"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(twice.body, "\"first\"");
  auto later = http_request("POST", url("later"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(later.body, "42");
  auto bad = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{nope");
  EXPECT_EQ(bad.status, 400);
  auto empty = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "");
  EXPECT_EQ(empty.body, "{}");
}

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

TEST(IpcToken, FreshAndLong) {
  auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tavlo::shell
