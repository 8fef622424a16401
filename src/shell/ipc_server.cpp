#include "shell/ipc_server.hpp"

#include <array>
#include <atomic>
#include <cctype>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>

namespace tavlo::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string random_token() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

namespace {

using Body = http::vector_body<std::uint8_t>;
using HttpRequest = http::request<Body>;
using HttpResponse = http::response<Body>;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Exact bytes: "%" with two hexadecimal digits becomes that byte; everything else stays.
std::string percent_decode(std::string_view s) {
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hexval(s[i + 1]), l = hexval(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Only headers the page may send: content-type, the token and our x- parameters.
bool allowed_request_headers(std::string_view list) {
  std::size_t pos = 0;
  while (pos <= list.size()) {
    auto end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    auto item = list.substr(pos, end - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    auto name = lower(item);
    if (!name.empty() && name != "content-type" && name.rfind("x-", 0) != 0) return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

struct IpcServer::Impl {
  std::string allowed_origin;
  Handler handler;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::mutex mu;
  std::map<std::string, std::string> tokens;  // token -> label
  std::atomic<bool> stopped{false};

  std::optional<std::string> label_of(const std::string& token) {
    std::lock_guard lock(mu);
    auto it = tokens.find(token);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }

  void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, IpcServer::Impl& server)
      : stream_(std::move(socket)), server_(server) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(IpcServer::kBodyLimit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  template <class Response>
  void add_cors(Response& res) {
    res.set(http::field::access_control_allow_origin, server_.allowed_origin);
    res.set(http::field::vary, "Origin");
  }

  HttpResponse text(http::status status, std::string_view message, bool cors = true) {
    HttpResponse res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    if (cors) add_cors(res);
    res.body().assign(message.begin(), message.end());
    return res;
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      keep_alive_ = false;
      return write(text(http::status::payload_too_large, "the request body is too large"));
    }
    if (ec) return close();
    HttpRequest req = parser_->release();
    keep_alive_ = req.keep_alive();

    auto origin_it = req.find(http::field::origin);
    if (origin_it != req.end() && origin_it->value() != server_.allowed_origin)
      return write(text(http::status::forbidden, "forbidden", false));

    if (req.method() == http::verb::options) {
      HttpResponse res{http::status::no_content, 11};
      add_cors(res);
      res.set(http::field::access_control_allow_methods, "POST");
      auto asked = req[http::field::access_control_request_headers];
      if (allowed_request_headers(std::string_view(asked.data(), asked.size())) && !asked.empty())
        res.set(http::field::access_control_allow_headers, asked);
      else
        res.set(http::field::access_control_allow_headers, "x-tavlo-token, content-type");
      res.set(http::field::access_control_max_age, "7200");
      // Loopback from an https page: the browser's private network preflight asks for this.
      if (req.find("access-control-request-private-network") != req.end())
        res.set("Access-Control-Allow-Private-Network", "true");
      return write(std::move(res));
    }

    // Nothing happens for a request without a valid token: no parsing, no dispatch.
    auto token_it = req.find("x-tavlo-token");
    std::optional<std::string> label;
    if (token_it != req.end()) label = server_.label_of(std::string(token_it->value()));
    if (!label) return write(text(http::status::unauthorized, "unauthorized"));

    if (req.method() != http::verb::post) return write(text(http::status::method_not_allowed, "POST only"));
    std::string_view target(req.target().data(), req.target().size());
    constexpr std::string_view prefix = "/invoke/";
    if (target.rfind(prefix, 0) != 0) return write(text(http::status::not_found, "not found"));
    auto name = target.substr(prefix.size());
    if (auto q = name.find('?'); q != std::string_view::npos) name = name.substr(0, q);

    Request request;
    request.command = percent_decode(name);
    request.window = *label;
    for (const auto& field : req) {
      auto hname = lower(std::string_view(field.name_string().data(), field.name_string().size()));
      if (hname.rfind("x-", 0) != 0 || hname == "x-tavlo-token") continue;
      request.headers.push_back({std::move(hname), std::string(field.value())});
    }
    auto ctype = lower(std::string_view(req[http::field::content_type].data(), req[http::field::content_type].size()));
    if (ctype.rfind("application/json", 0) == 0) {
      auto& b = req.body();
      if (b.empty()) {
        request.body = json::object();
      } else {
        json parsed = json::parse(b.begin(), b.end(), nullptr, false);
        if (parsed.is_discarded()) return write(text(http::status::bad_request, "the body is not valid JSON"));
        request.body = std::move(parsed);
      }
    } else {
      request.body = std::move(req.body());
    }

    // The reply may come from any thread, exactly once; later calls are ignored.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto self = shared_from_this();
    Responder respond = [self, once](Reply reply) {
      if (once->exchange(true)) return;
      asio::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
        if (reply.kind == Reply::Kind::Stream && reply.source) return self->stream_start(std::move(reply.source));
        self->write(self->to_response(std::move(reply)));
      });
    };
    try {
      server_.handler(std::move(request), std::move(respond));
    } catch (const std::exception& e) {
      if (!once->exchange(true)) write(text(http::status::internal_server_error, e.what()));
    }
  }

  HttpResponse to_response(Reply reply) {
    switch (reply.kind) {
      case Reply::Kind::Error:
        return text(http::status::bad_request, reply.error);
      case Reply::Kind::Stream:  // without a source: nothing to stream
        return text(http::status::internal_server_error, "a streamed reply without a source");
      case Reply::Kind::Raw: {
        HttpResponse res{http::status::ok, 11};
        res.set(http::field::content_type, "application/octet-stream");
        res.set(http::field::cache_control, "no-store");
        add_cors(res);
        res.body() = std::move(reply.bytes);
        return res;
      }
      case Reply::Kind::Json:
      default: {
        HttpResponse res{http::status::ok, 11};
        res.set(http::field::content_type, "application/json");
        res.set(http::field::cache_control, "no-store");
        add_cors(res);
        auto s = reply.value.dump(-1, ' ', false, json::error_handler_t::replace);
        res.body().assign(s.begin(), s.end());
        return res;
      }
    }
  }

  void write(HttpResponse res) {
    res.keep_alive(keep_alive_);
    res.prepare_payload();
    auto sp = std::make_shared<HttpResponse>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      if (ec || !self->keep_alive_) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // A streamed reply: one chunked response whose parts are pulled from the source one at a time,
  // each only after the previous one is written, so a page that reads slowly holds the source back.
  // The connection closes after it: a read is kept pending meanwhile to notice a page that goes away.
  void stream_start(std::shared_ptr<ReplySource> source) {
    source_ = std::move(source);
    keep_alive_ = false;
    auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    res->set(http::field::content_type, "application/octet-stream");
    res->set(http::field::cache_control, "no-store");
    add_cors(*res);
    res->keep_alive(false);
    res->chunked(true);
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    http::async_write_header(stream_, *sr, [self = shared_from_this(), res, sr](beast::error_code ec, std::size_t) {
      if (ec) return self->stream_stop();
      self->stream_watch();
      self->stream_pull();
    });
  }

  void stream_watch() {
    stream_.async_read_some(asio::buffer(probe_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stream_stop();
      self->stream_watch();  // nothing else may come on this connection; ignored
    });
  }

  void stream_pull() {
    if (!source_) return;
    source_->pull([self = shared_from_this()](ReplySource::Part part) {
      asio::post(self->stream_.get_executor(),
                 [self, part = std::move(part)]() mutable { self->stream_part(std::move(part)); });
    });
  }

  void stream_part(ReplySource::Part part) {
    if (!source_) return;  // cancelled meanwhile
    beast::error_code ec;
    if (part.end) {
      source_.reset();
      if (!part.error.empty()) {
        // Broken off without the last chunk: the page's read fails instead of seeing a short body.
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
        return;
      }
      auto last = std::make_shared<http::chunk_last<http::chunk_crlf>>();
      asio::async_write(stream_, *last, [self = shared_from_this(), last](beast::error_code, std::size_t) {
        self->close();
      });
      return;
    }
    if (part.bytes.empty()) return stream_pull();  // an empty chunk would end the body
    auto buf = std::make_shared<Bytes>(std::move(part.bytes));
    auto chunk = std::make_shared<http::chunk_body<asio::const_buffer>>(http::make_chunk(asio::const_buffer(buf->data(), buf->size())));
    asio::async_write(stream_, *chunk, [self = shared_from_this(), buf, chunk](beast::error_code ec, std::size_t) {
      if (ec) return self->stream_stop();
      self->stream_pull();
    });
  }

  // The page went away or stopped reading: the source stops.
  void stream_stop() {
    if (auto s = std::exchange(source_, nullptr)) s->cancel();
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  IpcServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<Body>> parser_;
  bool keep_alive_ = true;
  std::shared_ptr<ReplySource> source_;  // while a streamed reply is being written
  std::array<char, 512> probe_;
};

}  // namespace

void IpcServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (stopped) return;
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(socket), *this)->run();
    }
    accept();
  });
}

IpcServer::IpcServer(std::string allowed_origin, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->allowed_origin = std::move(allowed_origin);
  impl_->handler = std::move(handler);
}

IpcServer::~IpcServer() { stop(); }

std::expected<void, std::string> IpcServer::start(int threads) {
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("the command channel cannot listen: {}", ec.message()));
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->work.emplace(impl_->io.get_executor());
  impl_->accept();
  for (int i = 0; i < threads; ++i)
    impl_->threads.emplace_back([this, i] {
      pthread_setname_np(pthread_self(), fmt::format("ipc-{}", i).c_str());
      impl_->io.run();
    });
  return {};
}

void IpcServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

std::string IpcServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string IpcServer::issue_token(const std::string& label) {
  auto token = random_token();
  std::lock_guard lock(impl_->mu);
  impl_->tokens[token] = label;
  return token;
}

void IpcServer::revoke_token(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->tokens.erase(token);
}

void IpcServer::revoke_window(const std::string& label) {
  std::lock_guard lock(impl_->mu);
  for (auto it = impl_->tokens.begin(); it != impl_->tokens.end();)
    it = it->second == label ? impl_->tokens.erase(it) : std::next(it);
}

}  // namespace tavlo::shell
