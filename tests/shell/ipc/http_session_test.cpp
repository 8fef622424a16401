// The command channel's HTTP request path with real requests on 127.0.0.1: JSON and raw commands, the
// preflight, replies and errors, the body ceilings (refused before the body), header values, and the
// application's files at their secret address.
#include "shell/ipc/fixture.hpp"

#include <random>

namespace tavlo::shell::ipc_test {
namespace {

// The name travels percent-encoded as one path segment: %3A is ":" and %7C is "|", so the handler
// has to see the decoded form. Nothing in the request names a window; "main" can only come from
// what the server knows of the token.
TEST_F(IpcServerTest, JsonCommandCarriesNameWindowAndArguments) {
  auto r = http_request("POST", url("plugin%3Afs%7Cread_file"),
                        {"x-tavlo-token: " + token, "content-type: application/json", std::string("origin: ") + kOrigin},
                        R"({"path":"a b","n":[1,2]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  // Compared as parsed values, so spacing or key order in the echoed text cannot fail the test.
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"path":"a b","n":[1,2]})"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, "plugin:fs|read_file");
  EXPECT_EQ(seen[0].window, "main");
}

TEST_F(IpcServerTest, PreflightAnswersOurOriginOnlyAndRunsNothing) {
  // A preflight carries no token, so it has to be answered on its origin and requested headers
  // alone.
  auto r = http_request("OPTIONS", url("echo"),
                        {std::string("origin: ") + kOrigin, "access-control-request-method: POST",
                         "access-control-request-headers: x-tavlo-token, content-type, x-file-name"});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  EXPECT_EQ(r.headers["access-control-allow-methods"], "POST");
  EXPECT_EQ(r.headers["access-control-allow-headers"], "x-tavlo-token, content-type, x-file-name");
  auto other = http_request("OPTIONS", url("echo"), {"origin: https://evil.example", "access-control-request-method: POST"});
  EXPECT_EQ(other.status, 403);
  // Without this header a browser keeps the answer from the asking page, so a refusal must not
  // carry it.
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(IpcServerTest, RawBodyArrivesAsBytesWithItsHeaders) {
  std::string body(5 << 20, '\0');
  // A fixed seed gives the same 5 MiB on every run. The bytes take all values, zero included, so a
  // body cut at a NUL or converted as text would not compare equal.
  std::mt19937 rng(7);
  for (auto& c : body) c = static_cast<char>(rng());
  auto r = http_request("POST", url("save_download"),
                        {"x-tavlo-token: " + token, "content-type: application/octet-stream",
                         "X-File-Name: r%C3%A9sum%C3%A9.pdf", "x-max-side: +300"},
                        body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/octet-stream");
  // Not EXPECT_EQ, which would print megabytes of binary on a failure.
  EXPECT_TRUE(r.body == body);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].is_raw());
  // Names match whatever their case: sent as X-File-Name and found in lower case here, the other
  // way round for x-max-side. Values come through untouched, with "%C3" not decoded and "+" not
  // turned into a space.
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
  // The body is compared whole, so anything added by a further reply would show.
  auto twice = http_request("POST", url("twice"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(twice.body, "\"first\"");
  auto later = http_request("POST", url("later"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(later.body, "42");
  auto bad = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{nope");
  EXPECT_EQ(bad.status, 400);
  // An empty JSON body counts as an empty object, while malformed text just above is an error.
  auto empty = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "");
  EXPECT_EQ(empty.body, "{}");
}

// Refusals come as soon as the headers are in: the body they announce is never waited for.
TEST_F(IpcServerTest, RefusalsAnswerBeforeTheBody) {
  struct Case {
    const char* what;
    std::string command;
    std::vector<std::string> headers;
    std::uint64_t length;
    std::string status;
  };
  // The sizes also fix the order of the checks. The unknown token and the foreign origin announce
  // 1 GiB, far over the 16 MiB that echo may take, and still get 401 and 403: who asks is settled
  // before how much. The 413 cases are one byte over their ceiling, for example 52,428,801 for 50
  // MiB.
  std::vector<Case> cases = {
      {"no token, 2 GB announced", "save_download", {"content-type: application/octet-stream"}, 2000000000, "401"},
      {"unknown token", "echo", {"x-tavlo-token: " + std::string(64, 'b'), "content-type: application/json"}, 1 << 30, "401"},
      {"another origin", "echo", {"x-tavlo-token: " + token, "origin: https://evil.example"}, 1 << 30, "403"},
      {"over the ceiling of all", "save_download", {"x-tavlo-token: " + token, "content-type: application/octet-stream"}, (1ull << 31) + 1, "413"},
      {"image over 50 MiB", "optimize_image", {"x-tavlo-token: " + token, "content-type: application/octet-stream"}, (50ull << 20) + 1, "413"},
      {"upload over 50 MiB", "plugin%3Ahttp%7Cfetch", {"x-tavlo-token: " + token, "content-type: application/octet-stream"}, (50ull << 20) + 1, "413"},
      {"JSON over 16 MiB", "echo", {"x-tavlo-token: " + token, "content-type: application/json"}, (16ull << 20) + 1, "413"},
      {"bytes over 16 MiB to another command", "echo", {"x-tavlo-token: " + token, "content-type: application/octet-stream"}, (16ull << 20) + 1, "413"},
  };
  for (auto& c : cases) {
    RawSocket s(server->port());
    ASSERT_TRUE(s.send(head(c.command, c.headers, c.length))) << c.what;
    auto reply = s.read(5s, "\r\n\r\n");
    // Any status besides 401 and 403 is taken for 413 here; a case with another status needs its
    // own reason phrase.
    EXPECT_EQ(status_line(reply), "HTTP/1.1 " + c.status + " " + (c.status == "401"   ? "Unauthorized"
                                                                  : c.status == "403" ? "Forbidden"
                                                                                      : "Payload Too Large"))
        << c.what;
    // The announced body is never sent, so the connection cannot carry another request: its next
    // bytes would count as that body.
    EXPECT_TRUE(s.closed_within(5s)) << c.what;
  }
  EXPECT_EQ(calls.load(), 0);
  // The ceilings themselves.
  EXPECT_EQ(IpcServer::body_limit("optimize_image", true), 50u << 20);
  // These names are in decoded form, unlike the ones in the URLs. The flag tells a raw body from
  // JSON.
  EXPECT_EQ(IpcServer::body_limit("save_download", true), IpcServer::kBodyLimit);
  EXPECT_EQ(IpcServer::body_limit("plugin:fs|write_file", true), 50u << 20);
  EXPECT_EQ(IpcServer::body_limit("call_guard", false), 16u << 20);
}

// A body that outgrows its command's ceiling without announcing its length (chunked) is cut off too.
TEST_F(IpcServerTest, ChunkedBodyOverTheCeilingIsRefused) {
  RawSocket s(server->port());
  ASSERT_TRUE(s.send("POST /invoke/echo HTTP/1.1\r\nHost: x\r\nx-tavlo-token: " + token +
                     "\r\ncontent-type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string chunk(1 << 20, ' ');
  // Chunk sizes are hexadecimal: 100000 is 1,048,576, the length of the chunk. The two have to
  // change together.
  std::string framed = "100000\r\n" + chunk + "\r\n";
  // Seventeen chunks of 1 MiB pass the 16 MiB ceiling by one. A failed send ends the loop early,
  // since the server may already have closed. The closing zero-length chunk is never sent, so the
  // refusal cannot depend on a complete body.
  for (int i = 0; i < 17 && s.send(framed); ++i) {
  }
  auto reply = s.read(5s, "\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(calls.load(), 0);
}

// A header value that is not visible text (a control byte, DEL, bytes above 0x7E) reaches the handler
// as empty; the request is answered, not dropped.
TEST_F(IpcServerTest, HeaderWithControlBytesCountsAsEmpty) {
  // The literals are split because a hex escape takes every hex digit after it: "\x01b" would be
  // the single byte 0x1B.
  for (std::string value : {std::string("a\x01") + "b.pdf", std::string("a\x7F") + "b.pdf", std::string("caf\xC3\xA9.pdf")}) {
    RawSocket s(server->port());
    std::string body = "bytes";
    ASSERT_TRUE(s.send(head("save_download", {"x-tavlo-token: " + token, "content-type: application/octet-stream",
                                              "x-file-name: " + value, "x-other: kept"},
                            body.size()) + body));
    auto reply = s.read(5s, "bytes");
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  }
  ASSERT_EQ(seen.size(), 3u);
  for (auto& r : seen) {
    // Present but empty, which differs from the null pointer of a header that was not sent. The
    // neighbouring header keeps its value, so only the offending one is blanked.
    ASSERT_NE(r.header("x-file-name"), nullptr);
    EXPECT_EQ(*r.header("x-file-name"), "");
    EXPECT_EQ(*r.header("x-other"), "kept");
  }
}

// A handler's failure ends its request with an answer; the server goes on serving.
TEST_F(IpcServerTest, AFailingHandlerNeverEndsTheServer) {
  // The first command comes round again, so a failure is also tried on a server that has already
  // been through others.
  for (const char* command : {"throw", "throw_std", "throw"}) {
    auto r = http_request("POST", url(command), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
    EXPECT_EQ(r.status, 500) << command;
  }
  auto ok = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "[1]");
  EXPECT_EQ(ok.body, "[1]");
}

TEST(IpcServerFiles, AnsweredOnlyAtTheSecretAddress) {
  // Guards the list below, which the file handler writes and the test body reads.
  std::mutex mu;
  std::vector<std::string> asked;
  // A zero byte and 0xff show that the file is sent by its length and not as text.
  const Bytes body = {'a', 0, 'b', 0xff, '\n'};
  IpcServer server(kOrigin, [](Request, Responder respond) { respond(Reply::ok(1)); });
  server.serve_assets([&](std::string_view path) {
    std::lock_guard lock(mu);
    asked.emplace_back(path);
    return IpcServer::Asset{"text/javascript", {{"Content-Security-Policy", "default-src 'self'"}}, body};
  });
  ASSERT_TRUE(server.start().has_value());
  const std::string files = server.asset_address();
  ASSERT_TRUE(files.starts_with(server.origin() + "/asset/")) << files;
  // 7 is the length of "/asset/" and 64 that of the secret; the address has no slash at its end.
  EXPECT_EQ(files.size(), server.origin().size() + 7 + 64);

  // The page's module requests carry our Origin; a navigation carries none.
  for (auto headers : {std::vector<std::string>{}, std::vector<std::string>{std::string("origin: ") + kOrigin}}) {
    auto r = http_request("GET", files + "/_app/x.js?v=1", headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "text/javascript");
    EXPECT_EQ(r.headers["content-security-policy"], "default-src 'self'");
    // Command replies name the allowed origin; files do not, even when the request carries it.
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
    EXPECT_EQ(r.body, std::string(body.begin(), body.end()));
  }
  {
    // The block releases the lock before the next requests: the handler takes the same mutex, and
    // so does the end of this test. The handler gets the path after the secret, with its leading
    // slash and its query.
    std::lock_guard lock(mu);
    EXPECT_EQ(asked, (std::vector<std::string>{"/_app/x.js?v=1", "/_app/x.js?v=1"}));
  }

  struct Case {
    const char* what;
    std::string method, url;
    std::vector<std::string> headers;
    long status;
  };
  std::string wrong = files;
  // Changes one character and keeps the length. Choosing between 0 and 1 makes sure the result
  // differs, whatever the secret ends in.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  // Each case breaks one thing. The third has the right secret but runs straight on into "x.js",
  // so a matching prefix is not enough; the POST has the right address and origin, leaving only
  // its method to refuse.
  const std::vector<Case> cases = {
      {"another secret", "GET", wrong + "/_app/x.js", {}, 401},
      {"no secret", "GET", server.origin() + "/asset/_app/x.js", {}, 401},
      {"the secret without its slash", "GET", files + "x.js", {}, 401},
      {"another origin", "GET", files + "/_app/x.js", {"origin: https://evil.example"}, 403},
      {"POST", "POST", files + "/_app/x.js", {std::string("origin: ") + kOrigin}, 405},
  };
  for (const auto& c : cases) EXPECT_EQ(http_request(c.method, c.url, c.headers, "").status, c.status) << c.what;
  std::lock_guard lock(mu);
  // Still the two requests from before: no refused one reached the handler.
  EXPECT_EQ(asked.size(), 2u);
}

TEST(IpcServerFiles, NoneWithoutAHandler) {
  IpcServer server(kOrigin, [](Request, Responder respond) { respond(Reply::ok(1)); });
  ASSERT_TRUE(server.start().has_value());
  EXPECT_EQ(server.asset_address(), "");
  // With no files to serve, the answer is the same 401 that a wrong secret gets.
  EXPECT_EQ(http_request("GET", server.origin() + "/asset/x", {}, "").status, 401);
}

}  // namespace
}  // namespace tavlo::shell::ipc_test
