// The HTTP set against real HTTPS servers on 127.0.0.1 (a test authority made for the run).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <condition_variable>
#include <future>
#include <random>

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "shell/ipc_server.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"

namespace tavlo::test {
namespace {

using shell::Reply;

std::string pct(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

class HttpSet : public ::testing::Test {
 protected:
  void SetUp() override {
    test_pki();  // the authority is known before the first request
    app_ = TestApp::make(dir_.path());
    set_ = shell::plugins::make_http_set();
    resources_ = shell::plugins::make_resources_set();
  }
  Reply http(std::string_view command, json args, std::string window = "main") {
    return call_set(*app_, *set_, command, req(std::move(args), std::move(window)));
  }
  // fetch + fetch_send; the head, or the error text.
  std::pair<json, std::string> send(json description, shell::Bytes body = {}, bool raw = false) {
    Reply started = raw ? call_set(*app_, *set_, "fetch",
                                   raw_req(std::move(body), {{"x-request", pct(description.dump())}}))
                        : http("fetch", description);
    if (started.kind == Reply::Kind::Error) return {nullptr, started.error};
    rids_.push_back(started.value.get<std::uint64_t>());
    Reply head = http("fetch_send", {{"rid", rids_.back()}});
    if (head.kind == Reply::Kind::Error) return {nullptr, head.error};
    return {head.value, ""};
  }
  shell::Bytes body(std::uint64_t rid, int* reads = nullptr) {
    shell::Bytes all;
    for (;;) {
      Reply r = http("fetch_read_body", {{"rid", rid}});
      EXPECT_EQ(r.kind, Reply::Kind::Raw) << r.error;
      if (r.kind != Reply::Kind::Raw || r.bytes.empty()) break;
      if (reads) ++*reads;
      all.insert(all.end(), r.bytes.begin(), r.bytes.end());
    }
    return all;
  }
  void TearDown() override {
    for (auto rid : rids_) call_set(*app_, *resources_, "close", req({{"rid", rid}}));
  }

  TempDir dir_;
  std::shared_ptr<TestApp> app_;
  std::unique_ptr<shell::CommandSet> set_, resources_;
  std::vector<std::uint64_t> rids_;
};

TEST_F(HttpSet, GetWithHeadersAndStatus) {
  HttpsServer server([](const HttpRequest& r) {
    HttpResponse res{r.target() == "/missing" ? http::status::not_found : http::status::ok, 11};
    res.set("x-seen-auth", std::string(r[http::field::authorization]));
    res.set(http::field::content_type, "application/json");
    res.body() = r.target() == "/missing" ? "{\"error\":\"nope\"}" : "{\"ok\":true}";
    return res;
  });
  auto [head, err] = send({{"method", "GET"}, {"url", server.url("/me")},
                           {"headers", {{"Authorization", "Bearer abc"}}}});
  ASSERT_TRUE(err.empty()) << err;
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  bool seen = false;
  for (const auto& h : head["headers"])
    if (h[0] == "x-seen-auth" || h[0] == "X-Seen-Auth") seen = h[1] == "Bearer abc";
  EXPECT_TRUE(seen) << head.dump();
  EXPECT_EQ(text_of(body(head["rid"].get<std::uint64_t>())), "{\"ok\":true}");

  auto [h404, e404] = send({{"url", server.url("/missing")}});
  ASSERT_TRUE(e404.empty()) << e404;
  EXPECT_EQ(h404["status"], 404);
  EXPECT_EQ(text_of(body(h404["rid"].get<std::uint64_t>())), "{\"error\":\"nope\"}");
}

TEST_F(HttpSet, RawRequestBodyArrivesExactly) {
  std::string got_method, got_type;
  shell::Bytes got;
  HttpsServer server([&](const HttpRequest& r) {
    got_method = std::string(r.method_string());
    got_type = std::string(r[http::field::content_type]);
    got.assign(r.body().begin(), r.body().end());
    HttpResponse res{http::status::created, 11};
    res.body() = r.body();
    return res;
  });
  shell::Bytes payload(300000);
  std::mt19937 rng(7);
  for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
  payload[0] = 0;
  for (std::string method : {"PUT", "POST"}) {
    auto [head, err] = send({{"method", method}, {"url", server.url("/uploads/1")},
                             {"headers", {{"Content-Type", "application/octet-stream"}}}},
                            payload, true);
    ASSERT_TRUE(err.empty()) << err;
    EXPECT_EQ(head["status"], 201);
    EXPECT_EQ(got_method, method);
    EXPECT_EQ(got_type, "application/octet-stream");
    EXPECT_EQ(got, payload);
    EXPECT_EQ(body(head["rid"].get<std::uint64_t>()), payload);
  }
  // A JSON body as text, the crash reporter's kind of request.
  auto [head, err] = send({{"method", "POST"}, {"url", server.url("/app/errors")},
                           {"headers", {{"Content-Type", "application/json"}}}, {"body", "{\"a\":\"è\"}"}});
  ASSERT_TRUE(err.empty()) << err;
  EXPECT_EQ(text_of(got), "{\"a\":\"è\"}");
}

TEST_F(HttpSet, LargeBodyReachesThePageIntact) {
  std::string big(50u << 20, '\0');
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
    auto v = rng();
    std::memcpy(big.data() + i, &v, 8);
  }
  HttpsServer server([&](const HttpRequest& r) {
    HttpResponse res{http::status::ok, r.version()};
    res.set(http::field::content_type, "application/octet-stream");
    res.body() = big;
    return res;
  });
  auto [head, err] = send({{"url", server.url("/big.bin")}});
  ASSERT_TRUE(err.empty()) << err;
  int reads = 0;
  auto got = body(head["rid"].get<std::uint64_t>(), &reads);
  EXPECT_EQ(got.size(), big.size());
  EXPECT_EQ(sha256_hex(got.data(), got.size()), sha256_hex(big.data(), big.size()));
  EXPECT_GT(reads, 1);  // streamed in parts, not one copy
}

// The whole rest of a body as one streamed reply of the real command channel: a page that does not
// read holds the transfer back (libcurl paused, what the native side holds bounded), reading resumes
// it, and a page that closes its connection ends the transfer at the server.
TEST_F(HttpSet, StreamedBodyWaitsForASlowPageAndEndsWithIt) {
  namespace asio = boost::asio;
  EndlessServer endless;
  auto [head, err] = send({{"url", endless.url("/endless")}});
  ASSERT_EQ(err, "");
  const auto rid = rids_.back();
  shell::IpcServer ipc("https://tavlo.localhost", [this](shell::Request r, shell::Responder respond) {
    std::string command = r.command.substr(r.command.find('|') + 1);
    set_->handle(*app_, r, command, std::move(respond));
  });
  ASSERT_TRUE(ipc.start().has_value());
  const std::string token = ipc.issue_token("main");

  asio::io_context io;
  asio::ip::tcp::socket page(io);
  page.open(asio::ip::tcp::v4());
  page.set_option(asio::socket_base::receive_buffer_size(64 << 10));
  page.connect({asio::ip::make_address("127.0.0.1"), ipc.port()});
  const std::string args = json{{"rid", rid}, {"stream", true}}.dump();
  asio::write(page, asio::buffer(fmt::format(
                        "POST /invoke/plugin%3Ahttp%7Cfetch_read_body HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "x-tavlo-token: {}\r\ncontent-type: application/json\r\ncontent-length: {}\r\n\r\n{}",
                        token, args.size(), args)));

  auto wait_state = [&](auto pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<shell::plugins::HttpBodyState> s;
    while ((s = shell::plugins::http_body_state("main", rid)) && !pred(*s) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s;
  };
  // Nothing is read: the transfer pauses with at most the set's buffer held.
  auto held = wait_state([](const auto& s) { return s.paused; });
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(held->paused) << "the transfer never paused; buffered " << held->buffered;
  EXPECT_LE(held->buffered, std::size_t{17} << 20);
  const auto written_held = endless.written();
  EXPECT_LT(written_held, std::uint64_t{96} << 20);

  // The page reads 64 MiB: the transfer goes on as it is read.
  std::string got;
  std::vector<char> buf(1 << 20);
  while (got.size() < (std::size_t{64} << 20)) {
    boost::system::error_code ec;
    auto n = page.read_some(asio::buffer(buf), ec);
    ASSERT_FALSE(ec) << ec.message();
    if (got.size() < 4096) got.append(buf.data(), n);
    else got.resize(got.size() + n);
  }
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got.substr(0, 200);
  EXPECT_NE(got.substr(0, 1024).find("chunked"), std::string::npos);
  EXPECT_GT(endless.written(), std::uint64_t{62} << 20);
  EXPECT_GT(endless.written(), written_held);

  // The page goes away: the transfer ends and the server sees its connection end.
  page.close();
  EXPECT_TRUE(endless.wait_ended(1, std::chrono::seconds(20))) << "the server still sends";
  auto after = wait_state([](const auto& s) { return s.done; });
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->done);
  EXPECT_EQ(after->buffered, 0u);
}

TEST_F(HttpSet, ScopeAndCertificates) {
  // Outside the scope: refused before any connection, naming the command.
  auto plain = http("fetch", {{"url", "http://127.0.0.1:9/"}});
  ASSERT_EQ(plain.kind, Reply::Kind::Error);
  EXPECT_NE(plain.error.find("plugin:http|fetch"), std::string::npos) << plain.error;
  // http://localhost:8787 passes the scope (nobody listens there: a network error, not a refusal).
  auto local = send({{"url", "http://localhost:8787/health"}, {"connectTimeout", 2000}});
  EXPECT_EQ(local.second.find("not allowed"), std::string::npos) << local.second;

  // A redirect may not leave https.
  HttpsServer redirecting([](const HttpRequest& r) {
    HttpResponse res{http::status::found, r.version()};
    res.set(http::field::location, "http://127.0.0.1:9/plain");
    return res;
  });
  auto [rh, re] = send({{"url", redirecting.url("/go")}});
  EXPECT_FALSE(re.empty()) << rh.dump();

  // A certificate that no trusted authority signed is refused.
  TempDir certs;
  std::string cmd = fmt::format(
      "cd '{}' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout k.pem"
      " -out c.pem -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null",
      certs.path().string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  HttpsServer untrusted([](const HttpRequest& r) { return HttpResponse{http::status::ok, r.version()}; },
                        certs / "c.pem", certs / "k.pem");
  auto [uh, ue] = send({{"url", untrusted.url("/")}});
  EXPECT_FALSE(ue.empty()) << uh.dump();
}

TEST_F(HttpSet, CancelAndWindows) {
  std::string big(30u << 20, 'x');
  HttpsServer server([&](const HttpRequest& r) {
    HttpResponse res{http::status::ok, r.version()};
    res.body() = big;
    return res;
  });
  auto [head, err] = send({{"url", server.url("/big")}});
  ASSERT_TRUE(err.empty()) << err;
  std::uint64_t rid = head["rid"].get<std::uint64_t>();
  // Another window cannot read this response.
  EXPECT_EQ(http("fetch_read_body", {{"rid", rid}}, "call").kind, Reply::Kind::Error);
  Reply first = http("fetch_read_body", {{"rid", rid}});
  ASSERT_EQ(first.kind, Reply::Kind::Raw) << first.error;
  EXPECT_FALSE(first.bytes.empty());
  EXPECT_EQ(http("fetch_cancel_body", {{"rid", rid}}).kind, Reply::Kind::Json);
  // After a cancel the body ends (with what was already buffered, then an end or the cancel).
  std::size_t total = first.bytes.size();
  for (int i = 0; i < 1000; ++i) {
    Reply r = http("fetch_read_body", {{"rid", rid}});
    if (r.kind == Reply::Kind::Error || r.bytes.empty()) break;
    total += r.bytes.size();
  }
  EXPECT_LE(total, big.size());
  EXPECT_EQ(call_set(*app_, *resources_, "close", req({{"rid", rid}})).kind, Reply::Kind::Json);
  rids_.clear();
  EXPECT_EQ(http("fetch_read_body", {{"rid", rid}}).kind, Reply::Kind::Error);
}

// A remote server that stalls holds no thread: more waiting requests than the blocking pool and the
// runtime have threads, while another request and a small command still answer; a deadline ends a
// stalled handshake with its error, and a cancel ends a waiting send.
TEST_F(HttpSet, AStallingServerHoldsNoThread) {
  // Opened before the servers go (`let_go`), so that a handler held here lets its connection end.
  struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::once_flag once;
    void let_go() { std::call_once(once, [this] { open.set_value(); }); }
  };
  auto gate = std::make_shared<Gate>();
  HttpsServer stalled([gate](const HttpRequest&) {
    gate->opened.wait();
    return HttpResponse{http::status::ok, 11};
  });
  HttpsServer quick([](const HttpRequest& r) {
    HttpResponse res{http::status::ok, r.version()};
    res.body() = "quick";
    return res;
  });
  struct LetGo {
    std::shared_ptr<Gate> gate;
    ~LetGo() { gate->let_go(); }
  } let_go{gate};
  // A listener that takes connections and never says a word: the TLS handshake never ends.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto silent_port = silent.local_endpoint().port();

  PendingReplies waiting;
  constexpr int kStalled = 12;  // three times the threads of the pool, and of the runtime
  std::vector<std::uint64_t> stalled_rids;
  for (int i = 0; i < kStalled; ++i) {
    Reply started = http("fetch", {{"url", stalled.url(fmt::format("/hang/{}", i))}});
    ASSERT_EQ(started.kind, Reply::Kind::Json) << started.error;
    stalled_rids.push_back(started.value.get<std::uint64_t>());
    rids_.push_back(stalled_rids.back());
    auto r = req({{"rid", stalled_rids.back()}});
    r.command = "plugin:http|fetch_send";
    set_->handle(*app_, r, "fetch_send", waiting.responder());
  }

  // Meanwhile another request goes all the way, and a small command answers.
  auto [head, err] = send({{"url", quick.url("/q")}});
  ASSERT_TRUE(err.empty()) << err;
  EXPECT_EQ(text_of(body(head["rid"].get<std::uint64_t>())), "quick");
  EXPECT_EQ(call_set(*app_, *resources_, "close", req({{"rid", head["rid"]}})).kind, Reply::Kind::Json);
  rids_.pop_back();
  EXPECT_EQ(waiting.count(), 0u) << "a stalled request answered";

  // The page's connect deadline covers the handshake.
  auto [none, timed_out] = send({{"url", fmt::format("https://127.0.0.1:{}/x", silent_port)}, {"connectTimeout", 300}});
  EXPECT_TRUE(none.is_null());
  EXPECT_NE(timed_out.find("imeout"), std::string::npos) << timed_out;

  // A cancel answers each waiting send with the cancel.
  for (auto rid : stalled_rids) EXPECT_EQ(http("fetch_cancel", {{"rid", rid}}).kind, Reply::Kind::Json);
  ASSERT_TRUE(waiting.wait_for(kStalled, std::chrono::seconds(10)))
      << waiting.count() << " of " << kStalled << " sends answered after the cancel";
  for (const auto& r : waiting.replies()) EXPECT_EQ(r.error, "Request cancelled");
}

// A real CONNECT proxy on loopback: one tunnel at a time, each relayed until either side closes.
class ConnectProxy {
 public:
  ConnectProxy() {
    using boost::asio::ip::tcp;
    acceptor_.open(tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      using boost::asio::ip::tcp;
      for (;;) {
        tcp::socket client(io_);
        boost::system::error_code ec;
        acceptor_.accept(client, ec);
        if (ec || stop_) return;
        boost::asio::streambuf head;
        boost::asio::read_until(client, head, "\r\n\r\n", ec);
        if (ec) continue;
        std::string line(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
        line = line.substr(0, line.find("\r\n"));
        {
          std::lock_guard lock(mu_);
          requests_.push_back(line);
        }
        auto target = line.substr(8, line.find(' ', 8) - 8);  // "CONNECT host:port HTTP/1.1"
        auto colon = target.rfind(':');
        tcp::socket upstream(io_);
        upstream.connect({boost::asio::ip::make_address(target.substr(0, colon)),
                          static_cast<unsigned short>(std::stoi(target.substr(colon + 1)))}, ec);
        if (ec) continue;
        boost::asio::write(client, boost::asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
        {
          std::lock_guard lock(mu_);
          active_ = {&client, &upstream};
        }
        auto pump = [](tcp::socket& from, tcp::socket& to) {
          char buf[65536];
          boost::system::error_code e;
          for (;;) {
            std::size_t n = from.read_some(boost::asio::buffer(buf), e);
            if (e) break;
            boost::asio::write(to, boost::asio::buffer(buf, n), e);
            if (e) break;
          }
          to.shutdown(tcp::socket::shutdown_send, e);
        };
        std::thread up([&] { pump(client, upstream); });
        pump(upstream, client);
        up.join();
        std::lock_guard lock(mu_);
        active_ = {};
      }
    });
  }
  ~ConnectProxy() {
    stop_ = true;
    boost::system::error_code ec;
    {
      // The client keeps its tunnel open for reuse; end it so that the relay returns.
      std::lock_guard lock(mu_);
      for (auto* s : active_) s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    poke.close(ec);
    thread_.join();
  }
  unsigned short port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<boost::asio::ip::tcp::socket*> active_;
};

TEST_F(HttpSet, GoesThroughTheProxyOfTheEnvironment) {
  HttpsServer server([](const HttpRequest& r) {
    HttpResponse res{http::status::ok, r.version()};
    res.body() = "through";
    return res;
  });
  ConnectProxy proxy;
  ::setenv("HTTPS_PROXY", fmt::format("http://127.0.0.1:{}", proxy.port()).c_str(), 1);
  auto [head, err] = send({{"url", server.url("/p")}});
  ::unsetenv("HTTPS_PROXY");
  ASSERT_TRUE(err.empty()) << err;
  EXPECT_EQ(text_of(body(head["rid"].get<std::uint64_t>())), "through");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], fmt::format("CONNECT 127.0.0.1:{} HTTP/1.1", server.port()));
}

}  // namespace
}  // namespace tavlo::test
