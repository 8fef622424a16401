// The command channel's HTTP server with real requests on 127.0.0.1.
#include "shell/ipc_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

#include "shell/http_client.hpp"
#include "shell/raw_socket.hpp"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace tavlo::shell {
namespace {

using test::http_request;
using test::RawSocket;
using namespace std::chrono_literals;

// Runs a real IpcServer on loopback and talks to it through an HTTP client, raw TCP and a
// websocket client. The main fixture's handler records each request and chooses its reply by
// command name, so a test sends traffic, then compares the answer with what the handler saw. Tests
// of refusals also check the call count, because a right status alone would not show that the
// handler stayed idle. A second fixture shortens deadlines and limits to test stalled and waiting
// connections. A server has to be started before its port, origin or asset address is used.
constexpr const char* kOrigin = "https://tavlo.localhost";

class IpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<IpcServer>(kOrigin, [this](Request r, Responder respond) {
      {
        // The lock covers only the push and is released before any reply or throw. The entry is
        // stored before the answer goes out, so a test that has its answer finds the request in
        // `seen`.
        std::lock_guard lock(mu);
        seen.push_back(r);
      }
      // Counted before the command is looked at, so calls that throw or answer late are included.
      calls++;
      if (r.command == "fail") return respond(Reply::fail("it went wrong"));
      // An int is not a std::exception, so a server that caught only that family would let this
      // one through. The next command throws from inside the family.
      if (r.command == "throw") throw 42;
      if (r.command == "throw_std") throw std::bad_alloc();
      if (r.command == "twice") {
        respond(Reply::ok("first"));
        respond(Reply::ok("second"));
        return;
      }
      // The handler returns without answering, and a copy of the responder is used 50 ms later on
      // another thread. The request must therefore stay open after its handler has ended.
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
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(server->start().has_value());
    token = server->issue_token("main");
  }
  // The command is pasted in unescaped, so callers must percent-encode reserved characters
  // themselves.
  std::string url(const std::string& command) { return server->origin() + "/invoke/" + command; }

  std::unique_ptr<IpcServer> server;
  std::string token;
  std::mutex mu;
  std::vector<Request> seen;
  std::atomic<int> calls{0};
};

TEST_F(IpcServerTest, JsonCommandCarriesNameWindowAndArguments) {
  // %3A is a colon and %7C a bar, so the handler must see the decoded name plugin:fs|read_file.
  auto r = http_request("POST", url("plugin%3Afs%7Cread_file"),
                        {"x-tavlo-token: " + token, "content-type: application/json", std::string("origin: ") + kOrigin},
                        R"({"path":"a b","n":[1,2]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  // Both sides are parsed first, so key order and spacing in the echoed text do not matter.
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
  // The third row keeps the first 63 characters of the real token and ends in X, so a matching
  // prefix is not enough. The fifth differs from the accepted origin in its scheme alone. The GET
  // row has a valid token, so its 405 comes from the method.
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
  // A browser's preflight names the custom headers it wants to send but does not carry their
  // values, so this request has no token and must still be answered.
  auto r = http_request("OPTIONS", url("echo"),
                        {std::string("origin: ") + kOrigin, "access-control-request-method: POST",
                         "access-control-request-headers: x-tavlo-token, content-type, x-file-name"});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  EXPECT_EQ(r.headers["access-control-allow-methods"], "POST");
  EXPECT_EQ(r.headers["access-control-allow-headers"], "x-tavlo-token, content-type, x-file-name");
  auto other = http_request("OPTIONS", url("echo"), {"origin: https://evil.example", "access-control-request-method: POST"});
  EXPECT_EQ(other.status, 403);
  // Without this header a browser refuses the page its request, so a refused origin must not
  // receive it.
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(IpcServerTest, RawBodyArrivesAsBytesWithItsHeaders) {
  // 5 << 20 is 5,242,880 bytes. The fixed seed gives the same bytes on every run, including zeros
  // and values above 0x7F that text handling would damage.
  std::string body(5 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : body) c = static_cast<char>(rng());
  auto r = http_request("POST", url("save_download"),
                        {"x-tavlo-token: " + token, "content-type: application/octet-stream",
                         "X-File-Name: r%C3%A9sum%C3%A9.pdf", "x-max-side: +300"},
                        body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/octet-stream");
  // A plain boolean check, so a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(r.body == body);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].is_raw());
  ASSERT_NE(seen[0].header("x-file-name"), nullptr);
  // Percent-encoding in a header value reaches the handler undecoded, unlike the command name in
  // the URL.
  EXPECT_EQ(*seen[0].header("x-file-name"), "r%C3%A9sum%C3%A9.pdf");
  // Sent in lower case and looked up in upper case: header names match whatever their case.
  EXPECT_EQ(*seen[0].header("X-MAX-SIDE"), "+300");
  EXPECT_EQ(seen[0].header("x-tavlo-token"), nullptr);  // the secret is not handed to handlers
}

TEST_F(IpcServerTest, RepliesErrorsOnceAndFromOtherThreads) {
  auto fail = http_request("POST", url("fail"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(fail.status, 400);
  EXPECT_EQ(fail.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(fail.body, "it went wrong");
  // The handler answers twice, and the first answer wins. The expected body has quotes because the
  // string is sent as JSON.
  auto twice = http_request("POST", url("twice"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(twice.body, "\"first\"");
  auto later = http_request("POST", url("later"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(later.body, "42");
  // Malformed JSON is the client's error and gives 400, while an empty body below counts as an
  // empty object.
  auto bad = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{nope");
  EXPECT_EQ(bad.status, 400);
  auto empty = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "");
  EXPECT_EQ(empty.body, "{}");
}

TEST_F(IpcServerTest, RevokedWindowLosesAccess) {
  auto call_token = server->issue_token("call");
  // Revoking goes by window name, so the token issued to "call" keeps working. Only that second
  // request reaches the handler, which is why `seen` holds one entry.
  server->revoke_window("main");
  auto r = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_EQ(r.status, 401);
  auto c = http_request("POST", url("echo"), {"x-tavlo-token: " + call_token, "content-type: application/json"}, "{}");
  EXPECT_EQ(c.status, 200);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, "call");
}

// A head with the length it announces, and no body yet.
std::string head(const std::string& command, const std::vector<std::string>& headers, std::uint64_t length) {
  // Each header gets its own CRLF, and the empty line after Content-Length ends the head. The
  // length is only announced, so a test can claim gigabytes without sending them.
  std::string out = "POST /invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (auto& h : headers) out += h + "\r\n";
  return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// If there is no CRLF, find gives npos and the whole reply is returned. An empty reply thus
// becomes a failed comparison and not an exception.
std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Refusals come as soon as the headers are in: the body they announce is never waited for.
TEST_F(IpcServerTest, RefusalsAnswerBeforeTheBody) {
  struct Case {
    const char* what;
    std::string command;
    std::vector<std::string> headers;
    std::uint64_t length;
    std::string status;
  };
  // The rows also fix the order of the checks. 1 << 30 bytes is far over the 16 MiB allowed for
  // echo, yet the unknown token gives 401 and the other origin 403, so both are tested before
  // size. The 413 rows are each one byte over their ceiling: (50 << 20) + 1 is 52,428,801.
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
    EXPECT_EQ(status_line(reply), "HTTP/1.1 " + c.status + " " + (c.status == "401"   ? "Unauthorized"
                                                                  : c.status == "403" ? "Forbidden"
                                                                                      : "Payload Too Large"))
        << c.what;
    // The announced body never comes, so the connection cannot be used for a further request and
    // has to be closed.
    EXPECT_TRUE(s.closed_within(5s)) << c.what;
  }
  EXPECT_EQ(calls.load(), 0);
  // The ceilings themselves.
  EXPECT_EQ(IpcServer::body_limit("optimize_image", true), 50u << 20);
  // The limit is looked up by the decoded command name and by whether the body is raw, so the
  // names here are written with a plain colon and bar.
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
  // Chunk sizes are hexadecimal: 100000 is 1,048,576, exactly the 1 << 20 bytes of the chunk.
  std::string framed = "100000\r\n" + chunk + "\r\n";
  // Seventeen chunks of 1 MiB pass the 16 MiB ceiling by one. The loop stops early if a send
  // fails, since the server may close while data is still being written. The closing zero-size
  // chunk is never sent, so the refusal cannot depend on the end of the body.
  for (int i = 0; i < 17 && s.send(framed); ++i) {
  }
  auto reply = s.read(5s, "\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(calls.load(), 0);
}

// A header value that is not visible text (a control byte, DEL, bytes above 0x7E) reaches the handler
// as empty; the request is answered, not dropped.
TEST_F(IpcServerTest, HeaderWithControlBytesCountsAsEmpty) {
  // The first two literals are split because a hex escape takes every hex digit after it: "\x01b"
  // would be the single byte 0x1B. In the third the dot ends the escape.
  for (std::string value : {std::string("a\x01") + "b.pdf", std::string("a\x7F") + "b.pdf", std::string("caf\xC3\xA9.pdf")}) {
    RawSocket s(server->port());
    std::string body = "bytes";
    ASSERT_TRUE(s.send(head("save_download", {"x-tavlo-token: " + token, "content-type: application/octet-stream",
                                              "x-file-name: " + value, "x-other: kept"},
                            body.size()) + body));
    // The raw body is echoed, so reading can stop at its text without waiting for the connection
    // to close.
    auto reply = s.read(5s, "bytes");
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  }
  ASSERT_EQ(seen.size(), 3u);
  for (auto& r : seen) {
    ASSERT_NE(r.header("x-file-name"), nullptr);
    EXPECT_EQ(*r.header("x-file-name"), "");
    EXPECT_EQ(*r.header("x-other"), "kept");
  }
}

// A handler's failure ends its request with an answer; the server goes on serving.
TEST_F(IpcServerTest, AFailingHandlerNeverEndsTheServer) {
  for (const char* command : {"throw", "throw_std", "throw"}) {
    auto r = http_request("POST", url(command), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
    EXPECT_EQ(r.status, 500) << command;
  }
  // The same server answers after three throws, which shows that they ended their own requests and
  // nothing else.
  auto ok = http_request("POST", url("echo"), {"x-tavlo-token: " + token, "content-type: application/json"}, "[1]");
  EXPECT_EQ(ok.body, "[1]");
}

// A page's socket, as a plain client: blocking reads give up after five seconds.
class PageSocket {
 public:
  PageSocket(std::uint16_t port, const std::string& origin) : ws_(io_) {
    namespace asio = boost::asio;
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{5, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The decorator edits the upgrade request, so it must be set before the handshake. With an
    // empty origin the header is left out altogether, which is a case of its own.
    ws_.set_option(boost::beast::websocket::stream_base::decorator(
        [origin](boost::beast::websocket::request_type& r) { if (!origin.empty()) r.set("origin", origin); }));
    // The error is kept and not thrown, so a refused handshake shows up as open() being false.
    ws_.handshake("127.0.0.1", "/ws", ec_);
  }
  bool open() const { return !ec_; }
  void text(const std::string& s) {
    // Set on each call, because bytes() leaves the stream in binary mode.
    ws_.text(true);
    ws_.write(boost::asio::buffer(s));
  }
  void bytes(std::uint32_t id, std::string_view data) {
    // A frame starts with the call's id in four bytes, highest first: id 7 becomes 00 00 00 07,
    // and the data follows.
    std::string frame{char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    frame += data;
    ws_.binary(true);
    ws_.write(boost::asio::buffer(frame));
  }
  // The next message: JSON for text; for bytes {"bin": id, "size": n, "data": the bytes}.
  json next() {
    boost::beast::flat_buffer b;
    boost::beast::error_code ec;
    ws_.read(b, ec);
    // A failed read becomes a JSON object with the key "closed", so tests can check for it like
    // any other message.
    if (ec) return json{{"closed", ec.message()}};
    std::string data = boost::beast::buffers_to_string(b.data());
    if (ws_.got_text()) return json::parse(data);
    // Each byte goes through uint8_t first. Where char is signed, 0xFF would otherwise widen to
    // 0xFFFFFFFF and spoil the upper bytes of the id.
    std::uint32_t id = (std::uint32_t(std::uint8_t(data[0])) << 24) | (std::uint32_t(std::uint8_t(data[1])) << 16) |
                       (std::uint32_t(std::uint8_t(data[2])) << 8) | std::uint32_t(std::uint8_t(data[3]));
    return json{{"bin", id}, {"size", data.size() - 4}, {"data", data.substr(4)}};
  }

 private:
  // Declared before the stream, which is built on it and must be destroyed first.
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::error_code ec_;
};

// Calls over the page's socket: Origin at the handshake, the token first, then JSON and raw calls;
// a small reply is not held up behind a large one.
TEST_F(IpcServerTest, PageSocketCarriesCallsWithoutHeadOfLineBlocking) {
  // The socket needs the exact Origin at its handshake. A missing one is refused too, while a POST
  // without Origin is accepted when its token is valid.
  EXPECT_FALSE(PageSocket(server->port(), "https://evil.example").open());
  EXPECT_FALSE(PageSocket(server->port(), "").open());
  {
    // The handshake succeeds on Origin alone, and the token is judged from the first message. The
    // call sent right behind the bad token must not run, which the count below confirms.
    PageSocket bad(server->port(), kOrigin);
    ASSERT_TRUE(bad.open());
    bad.text(std::string(64, 'c'));  // not a token
    bad.text(R"({"id":1,"cmd":"echo","args":{}})");
    EXPECT_TRUE(bad.next().contains("closed"));
  }
  EXPECT_EQ(calls.load(), 0);

  PageSocket ws(server->port(), kOrigin);
  ASSERT_TRUE(ws.open());
  ws.text(token);
  // A 32 MiB raw call echoed back, then a small call: the small reply arrives before the big one ends.
  std::string big(32 << 20, 'q');
  ws.text(R"({"id":7,"cmd":"save_download","headers":{"x-file-name":"a\u0001b","x-n":"1"},"raw":)" + std::to_string(big.size()) + "}");
  // 256 << 10 is 262,144 bytes, so the 32 MiB go out as 128 binary frames that all carry id 7.
  // They have to add up to the size announced in the text message before them.
  for (std::size_t at = 0; at < big.size(); at += 256 << 10) ws.bytes(7, std::string_view(big).substr(at, 256 << 10));
  // The big reply opens with a text message giving its size. Reading it before sending call 8
  // ensures that the large reply has already begun when the small call arrives.
  auto head = ws.next();
  ASSERT_EQ(head["id"], 7) << head.dump();
  EXPECT_EQ(head["raw"], big.size());
  ws.text(R"({"id":8,"cmd":"echo","args":{"v":1}})");
  std::size_t got = 0;
  bool small_first = false;
  // Runs until all the bytes and the small reply are in. The cap of 400 messages stops it from
  // going on forever if one of them never comes.
  for (int i = 0; i < 400 && (got < big.size() || !small_first); ++i) {
    auto m = ws.next();
    if (m.contains("bin")) {
      EXPECT_EQ(m["bin"], 7);
      got += m["size"].get<std::size_t>();
    } else if (m.value("id", 0) == 8) {
      EXPECT_EQ(m["ok"], json({{"v", 1}}));
      // True only if part of the big reply is still outstanding. If the small reply came last, the
      // loop ends here and the check below fails.
      small_first = got < big.size();
      if (!small_first) break;
    } else {
      ADD_FAILURE() << m.dump();
      break;
    }
  }
  EXPECT_TRUE(small_first);
  EXPECT_EQ(got, big.size());
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(seen.empty());
    // The raw call and then echo are the last two requests recorded, so the raw one is second from
    // the end.
    auto& raw = seen[seen.size() - 2];
    EXPECT_EQ(raw.window, "main");
    EXPECT_EQ(*raw.header("x-file-name"), "");  // not visible text: empty
    EXPECT_EQ(*raw.header("x-n"), "1");
  }
  // A raw call over its command's ceiling is refused on its announcement.
  ws.text(R"({"id":9,"cmd":"optimize_image","raw":)" + std::to_string((50ull << 20) + 1) + "}");
  // No frames were sent for this call, so the answer rests on the announced size alone. The next
  // call uses the same socket, so a refusal must leave it open.
  auto refused = ws.next();
  EXPECT_EQ(refused["id"], 9);
  EXPECT_EQ(refused["err"], "the request body is too large");
  // Errors come back as texts.
  ws.text(R"({"id":10,"cmd":"fail","args":{}})");
  EXPECT_EQ(ws.next()["err"], "it went wrong");
}

// Tests call start() themselves, because the options go into the server's constructor and differ
// between tests.
class IpcServerGuards : public ::testing::Test {
 protected:
  static IpcServer::Options quick() {
    IpcServer::Options o;
    o.idle_timeout = 600ms;
    o.header_timeout = 300ms;
    o.body_timeout = 300ms;
    o.waiting_per_peer = 8;
    o.waiting_total = 16;
    return o;
  }
  void start(IpcServer::Options o) {
    server = std::make_unique<IpcServer>(kOrigin, [](Request r, Responder respond) { respond(Reply::ok(r.command)); }, o);
    ASSERT_TRUE(server->start().has_value());
    token = server->issue_token("main");
  }
  std::string tokened(const std::string& command) {
    // The announced length of 2 is exactly the "{}" that follows, so the request is complete in
    // one send.
    return head(command, {"x-tavlo-token: " + token, "content-type: application/json"}, 2) + "{}";
  }
  std::unique_ptr<IpcServer> server;
  std::string token;
};

// Half-sent heads, stalled bodies and idle connections are closed by their deadlines.
TEST_F(IpcServerGuards, StalledConnectionsAreClosed) {
  start(quick());
  // Four ways to stall: nothing sent, a head cut inside a header name, 5 body bytes out of an
  // announced 100, and a finished request followed by silence. Their deadlines run side by side in
  // the server, so checking them one after another costs little.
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
  // The request line is not followed by the empty line that ends a head, so these connections stay
  // waiting and show no token.
  for (int i = 0; i < 24; ++i) {
    flood.emplace_back(server->port());
    flood.back().send("POST /invoke/x HTTP/1.1\r\n");
  }
  RawSocket page(server->port());
  auto t0 = std::chrono::steady_clock::now();
  page.send(tokened("prompt"));
  EXPECT_EQ(status_line(page.read(2s, "\"prompt\"")), "HTTP/1.1 200 OK");
  // Far below the 20 s header deadline, so the answer cannot be owed to waiting connections timing
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  // The first sixteen were dropped to make room (eight per peer are kept), the newest still wait.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(flood[i].closed_within(1s)) << i;
  // Index 16 is in neither loop. The page's own connection also shows no token until its head is
  // read, so it may take that place: of 24, the newest eight are 16 to 23.
  for (int i = 17; i < 24; ++i) EXPECT_FALSE(flood[i].closed_within(50ms)) << i;
}

TEST(IpcServerFiles, AnsweredOnlyAtTheSecretAddress) {
  std::mutex mu;
  std::vector<std::string> asked;
  // The zero byte, 0xFF and newline would expose any handling of the body as a C string or as
  // text.
  const Bytes body = {'a', 0, 'b', 0xff, '\n'};
  IpcServer server(kOrigin, [](Request, Responder respond) { respond(Reply::ok(1)); });
  server.serve_assets([&](std::string_view path) {
    std::lock_guard lock(mu);
    // The path arrives as a view, so it is copied into a string to outlive the call.
    asked.emplace_back(path);
    return IpcServer::Asset{"text/javascript", {{"Content-Security-Policy", "default-src 'self'"}}, body};
  });
  ASSERT_TRUE(server.start().has_value());
  const std::string files = server.asset_address();
  ASSERT_TRUE(files.starts_with(server.origin() + "/asset/")) << files;
  // 7 is the length of "/asset/" and 64 that of the secret, so the address ends without a slash.
  EXPECT_EQ(files.size(), server.origin().size() + 7 + 64);

  // The page's module requests carry our Origin; a navigation carries none.
  for (auto headers : {std::vector<std::string>{}, std::vector<std::string>{std::string("origin: ") + kOrigin}}) {
    auto r = http_request("GET", files + "/_app/x.js?v=1", headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "text/javascript");
    EXPECT_EQ(r.headers["content-security-policy"], "default-src 'self'");
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
    EXPECT_EQ(r.body, std::string(body.begin(), body.end()));
  }
  {
    std::lock_guard lock(mu);
    // The handler gets what follows the secret, with its leading slash and its query.
    EXPECT_EQ(asked, (std::vector<std::string>{"/_app/x.js?v=1", "/_app/x.js?v=1"}));
  }

  struct Case {
    const char* what;
    std::string method, url;
    std::vector<std::string> headers;
    long status;
  };
  std::string wrong = files;
  // Swaps the last character for a different one: a final 0 becomes 1 and anything else becomes 0.
  // The secret keeps its length and is wrong in one place.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {"another secret", "GET", wrong + "/_app/x.js", {}, 401},
      {"no secret", "GET", server.origin() + "/asset/_app/x.js", {}, 401},
      {"the secret without its slash", "GET", files + "x.js", {}, 401},
      {"another origin", "GET", files + "/_app/x.js", {"origin: https://evil.example"}, 403},
      {"POST", "POST", files + "/_app/x.js", {std::string("origin: ") + kOrigin}, 405},
  };
  for (const auto& c : cases) EXPECT_EQ(http_request(c.method, c.url, c.headers, "").status, c.status) << c.what;
  std::lock_guard lock(mu);
  // Still the two requests from before, so none of the refused ones reached the asset handler.
  EXPECT_EQ(asked.size(), 2u);
}

TEST(IpcServerFiles, NoneWithoutAHandler) {
  IpcServer server(kOrigin, [](Request, Responder respond) { respond(Reply::ok(1)); });
  ASSERT_TRUE(server.start().has_value());
  EXPECT_EQ(server.asset_address(), "");
  // With no asset handler the path is answered like a wrong secret, with 401 and not 404.
  EXPECT_EQ(http_request("GET", server.origin() + "/asset/x", {}, "").status, 401);
}

TEST(IpcToken, FreshAndLong) {
  auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tavlo::shell
