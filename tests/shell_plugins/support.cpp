/*
 * Calls command sets and waits for their replies, creates a short-lived certificate authority with
 * the openssl command, and runs two kinds of TLS server on loopback. The servers take their
 * certificate from test_pki() unless a caller passes another; its first call creates the files and
 * sets the environment variable that names the authority. One server answers through a callback,
 * while the other writes a body until it is stopped or the peer leaves. Both use an accepting
 * thread that starts a thread for each connection, so their destructors end accepting first, then
 * wake the open connections, then join.
 */
#include "shell_plugins/support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <list>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavlo::test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

shell::Reply call_set(TestApp& app, shell::CommandSet& set, std::string_view command, shell::Request request) {
  // The responder shares ownership of the promise and the counter, so a reply that comes after the
  // timeout below still finds them alive.
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The request carries the full name while handle() gets the bare command: a set named "x" and
  // the command "check" give "plugin:x|check".
  request.command = fmt::format("plugin:{}|{}", set.name(), command);
  set.handle(app, request, command, [done, calls](shell::Reply r) {
    // A second reply would be a fault of the set; the first one counts.
    if (calls->fetch_add(1) == 0) done->set_value(std::move(r));
    else ADD_FAILURE() << "a second reply to one request";
  });
  // The limit turns a lost reply into a failed test instead of a hang. ADD_FAILURE does not leave
  // the function, so an error reply is still returned for the caller to examine.
  if (fut.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no reply to " << request.command;
    return shell::Reply::fail("no reply");
  }
  return fut.get();
}

shell::Request req(json args, std::string window) {
  shell::Request r;
  r.body = std::move(args);
  r.window = std::move(window);
  return r;
}

shell::Request raw_req(shell::Bytes body, std::vector<shell::Header> headers, std::string window) {
  shell::Request r;
  r.body = std::move(body);
  r.headers = std::move(headers);
  r.window = std::move(window);
  return r;
}

std::string text_of(const shell::Bytes& b) { return std::string(b.begin(), b.end()); }

const TestPki& test_pki() {
  // The static runs the lambda once, and threads that arrive meanwhile wait for it. The process id
  // in the folder name keeps test programs running side by side apart.
  static const TestPki pki = [] {
    TestPki p;
    p.dir = std::filesystem::temp_directory_path() / fmt::format("tavlo-pki-{}", ::getpid());
    std::filesystem::create_directories(p.dir);
    p.ca_cert = p.dir / "ca.pem";
    p.server_cert = p.dir / "server.pem";
    p.server_key = p.dir / "server.key";
    std::string d = p.dir.string();
    // The steps depend on each other: the authority signs itself, the server makes a key and a
    // request, and the authority signs that request with the extensions from ext.cnf. The
    // subjectAltName entries matter because clients match the host in the URL against them. set -e
    // makes a failing step end the script with a nonzero status.
    std::string script = fmt::format(
        "set -e; cd '{0}';"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
        " -days 2 -subj '/CN=Tavlo Test CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null;"
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr"
        " -subj '/CN=127.0.0.1' 2>/dev/null;"
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
        "extendedKeyUsage=serverAuth\\n' > ext.cnf;"
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile ext.cnf 2>/dev/null",
        d);
    // Throwing leaves the static uninitialised, so a later call runs the script again rather than
    // returning paths to missing files.
    if (std::system(script.c_str()) != 0) throw std::runtime_error("could not make the test certificates");
    ::setenv("TAVLO_EXTRA_CA_FILE", p.ca_cert.c_str(), 1);
    // Gone at the program's end, whatever the program (the benchmarks have no test environment).
    std::atexit([] {
      // A function given to atexit cannot capture, so the path is rebuilt from the process id. The
      // error_code overload keeps a failed removal from throwing during exit.
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() / fmt::format("tavlo-pki-{}", ::getpid()), ec);
    });
    return p;
  }();
  return pki;
}

namespace {
// Removes the test authority's folder when the program ends.
struct PkiCleanup : ::testing::Environment {
  // Runs after the last test and before the atexit handler; the second removal finds no folder,
  // which remove_all does not treat as an error.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / fmt::format("tavlo-pki-{}", ::getpid()), ec);
  }
};
// The variable exists for its initialiser, which registers the environment before main runs.
// GoogleTest owns the object and deletes it.
[[maybe_unused]] auto* const pki_cleanup = ::testing::AddGlobalTestEnvironment(new PkiCleanup);
}  // namespace

// State shared by the accepting thread, the connection threads and the destructor; mu guards
// workers and sockets. A constructor sets one of the two handlers and serve() picks whichever is
// present. io is declared before the acceptor and the sockets because it must outlive them.
struct HttpsServer::Impl {
  asio::io_context io;
  ssl::context ctx{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::function<HttpResponse(const HttpRequest&)> handler;
  std::function<SpanResponse(const HttpRequest&)> span_handler;
  std::thread accept_thread;
  std::mutex mu;
  std::list<std::thread> workers;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::atomic<bool> stopping{false};

  // Handles one connection until the client stops asking for keep-alive or something throws. The
  // stream borrows the socket, so the destructor can interrupt a blocked read through its own
  // pointer to it. The catch covers lost peers, failed handshakes and throwing handlers, since an
  // exception leaving a thread function would terminate the program.
  void serve(std::shared_ptr<tcp::socket> sock) {
    try {
      ssl::stream<tcp::socket&> stream(*sock, ctx);
      stream.handshake(ssl::stream_base::server);
      // Kept across requests: a read may take in the first bytes of the next request, and they
      // would be lost with a new buffer.
      beast::flat_buffer buf;
      for (;;) {
        http::request_parser<http::string_body> parser;
        // 256u << 20 is 268,435,456 bytes, well above Beast's default limit for request bodies.
        parser.body_limit(256u << 20);
        http::read(stream, buf, parser);
        HttpRequest request = parser.release();
        // Generic because the two handlers return different response types. The version is set
        // before keep_alive, whose header depends on it, and prepare_payload derives the content
        // length from the body.
        auto answer = [&](auto response) {
          response.version(request.version());
          response.keep_alive(request.keep_alive());
          response.prepare_payload();
          http::write(stream, response);
        };
        if (span_handler) answer(span_handler(request));
        else answer(handler(request));
        if (!request.keep_alive()) break;
      }
      beast::error_code ec;
      stream.shutdown(ec);
    } catch (...) {
    }
  }
};

HttpsServer::HttpsServer(std::function<HttpResponse(const HttpRequest&)> handler)
    : HttpsServer(std::move(handler), test_pki().server_cert, test_pki().server_key) {}

HttpsServer::HttpsServer(std::function<HttpResponse(const HttpRequest&)> handler, const std::filesystem::path& cert,
                         const std::filesystem::path& key)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  start(cert, key);
}

HttpsServer::HttpsServer(std::function<SpanResponse(const HttpRequest&)> handler) : impl_(std::make_unique<Impl>()) {
  impl_->span_handler = std::move(handler);
  start(test_pki().server_cert, test_pki().server_key);
}

void HttpsServer::start(const std::filesystem::path& cert, const std::filesystem::path& key) {
  impl_->ctx.use_certificate_chain_file(cert.string());
  impl_->ctx.use_private_key_file(key.string(), ssl::context::pem);
  // Port 0 lets the system choose a free port, which is read back after the bind.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] {
    for (;;) {
      auto sock = std::make_shared<tcp::socket>(impl_->io);
      beast::error_code ec;
      impl_->acceptor.accept(*sock, ec);
      // After a stop, the accepted connection is the destructor's own and is dropped here
      // unserved.
      if (ec || impl_->stopping) return;
      std::lock_guard lock(impl_->mu);
      impl_->sockets.push_back(sock);
      impl_->workers.emplace_back([this, sock] { impl_->serve(sock); });
    }
  });
}

HttpsServer::~HttpsServer() {
  impl_->stopping = true;
  beast::error_code ec;
  // Wake the blocked accept with a connection of our own; it sees the stop and returns.
  {
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  }
  impl_->accept_thread.join();
  impl_->acceptor.close(ec);
  {
    std::lock_guard lock(impl_->mu);
    for (auto& s : impl_->sockets) {
      s->shutdown(tcp::socket::shutdown_both, ec);
      s->close(ec);
    }
  }
  // The accepting thread has ended, so the list no longer grows. A handler that is still blocked
  // holds up this join, so tests must release it first.
  for (auto& t : impl_->workers) t.join();
}

std::string HttpsServer::url(const std::string& path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

// mu guards ended, conns and threads, and cv announces changes of ended. The atomics stop and
// written are used without the lock.
struct EndlessServer::Impl {
  int listen_fd = -1;
  unsigned short port = 0;
  SSL_CTX* ctx = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> written{0};
  std::mutex mu;
  std::condition_variable cv;
  int ended = 0;
  std::vector<int> conns;
  std::vector<std::thread> threads;
  std::thread acceptor;

  void serve(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &c, 1) == 1) head += c;
      // The announced length is 2^40 bytes, so a client keeps expecting more body for as long as
      // it reads.
      std::string res = "HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\n"
                        "content-length: 1099511627776\r\n\r\n";
      std::vector<char> block(64 << 10, 'x');
      bool ok = SSL_write(ssl, res.data(), static_cast<int>(res.size())) > 0;
      while (ok && !stop) {
        int n = SSL_write(ssl, block.data(), static_cast<int>(block.size()));
        if (n <= 0) break;
        // Counts body bytes over all connections, without the header. They may still sit in socket
        // buffers, unread by the peer.
        written += static_cast<std::uint64_t>(n);
      }
    }
    SSL_free(ssl);
    std::lock_guard lock(mu);
    // Removed and closed under the same lock, so the destructor cannot shut down a descriptor
    // number that was already reused. A failed handshake also counts as an ended connection.
    std::erase(conns, fd);
    ::close(fd);
    ++ended;
    cv.notify_all();
  }
};

EndlessServer::EndlessServer() : impl_(std::make_unique<Impl>()) {
  ::signal(SIGPIPE, SIG_IGN);  // a peer that goes away is what this server is for
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(impl_->ctx, test_pki().server_cert.c_str());
  SSL_CTX_use_PrivateKey_file(impl_->ctx, test_pki().server_key.c_str(), SSL_FILETYPE_PEM);
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(impl_->listen_fd, 16) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("the endless server cannot listen");
  impl_->port = ntohs(a.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] {
    for (;;) {
      int fd = ::accept4(impl->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 || impl->stop) {
        if (fd >= 0) ::close(fd);
        return;
      }
      std::lock_guard lock(impl->mu);
      impl->conns.push_back(fd);
      impl->threads.emplace_back([impl, fd] { impl->serve(fd); });
    }
  });
}

// Shutting down the listening socket wakes the blocked accept4. The descriptor is closed after the
// join, so its number cannot be reused while the thread may still use it.
EndlessServer::~EndlessServer() {
  impl_->stop = true;
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  impl_->acceptor.join();
  ::close(impl_->listen_fd);
  {
    // Wakes writers that a peer still holds back.
    std::lock_guard lock(impl_->mu);
    for (int fd : impl_->conns) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without mu, because serve() takes it on its way out and would deadlock here.
  for (auto& t : impl_->threads) t.join();
  SSL_CTX_free(impl_->ctx);
}

std::string EndlessServer::url(const std::string& path) const {
  return fmt::format("https://127.0.0.1:{}{}", impl_->port, path);
}

std::uint64_t EndlessServer::written() const { return impl_->written; }

// n is a total since the server started, so connections that ended before the call count as well.
bool EndlessServer::wait_ended(int n, std::chrono::seconds limit) {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->ended >= n; });
}

std::string sha256_hex(const void* data, std::size_t n) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, n, md, &len, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    // The high half comes first: byte 0xa5 becomes "a5".
    hex.push_back(digits[md[i] >> 4]);
    hex.push_back(digits[md[i] & 15]);
  }
  return hex;
}

}  // namespace tavlo::test
