#include "shell/ipc_server.hpp"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>

#include "base/fd.hpp"
#include "base/percent.hpp"
#include "base/text.hpp"

namespace tavlo::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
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
using HttpResponse = http::response<Body>;

// A request body that grows with what arrives: nothing is set aside for a length the peer announces.
struct GrowingBody {
  using value_type = Bytes;
  static std::uint64_t size(const value_type& v) { return v.size(); }
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      try {
        for (auto b : beast::buffers_range_ref(buffers)) {
          auto p = static_cast<const std::uint8_t*>(b.data());
          body_.insert(body_.end(), p, p + b.size());
          n += b.size();
        }
        ec = {};
      } catch (const std::bad_alloc&) {
        ec = http::error::body_limit;
      }
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
  using writer = Body::writer;
};
using HttpRequest = http::request<GrowingBody>;

constexpr std::size_t kHeaderLimit = 64 << 10;

// A byte that a header value may not hold (beyond a tab, 0x20..0x7E and the line ends): the parser
// would refuse the whole request, so it becomes a byte that marks the value as not visible text, and
// such a value reaches handlers as empty.
bool control_byte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }

bool visible_text(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

using base::percent_decode;
std::string lower(std::string_view s) { return base::ascii_lower(s); }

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

// A connection that may be closed to make room for a newer one. Dropped for the acceptor, it hands its
// descriptor to `IpcServer::Impl::room_made` instead of closing it.
class Droppable {
 public:
  virtual ~Droppable() = default;
  virtual void drop(bool for_acceptor) = 0;
};

// A connection that has not yet shown a token. One that is only finishing (its refusal is on its way and
// the connection closes after it) goes first when room is needed: it has had its answer. Then one that
// began a request without a token in it yet; one that has sent nothing only once it has had its chance.
struct Waiter {
  std::uint32_t peer;
  std::weak_ptr<Droppable> who;  // empty once it is being dropped
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool finishing = false;
  bool spoke = false;  // a head without its end has arrived
};
using WaitingList = std::list<Waiter>;

struct IpcServer::Impl {
  // Connections by peer address, and those still waiting for their first tokened request, oldest first
  // (before the io context: sessions it still holds at the end reach them as they go).
  std::mutex conn_mu;
  std::map<std::uint32_t, std::size_t> per_peer;
  WaitingList waiting;
  std::atomic<bool> stopped{false};
  // The acceptor found no room and nothing to drop: a waiting connection that changes (it speaks, is
  // refused or ends) wakes it.
  std::atomic<bool> starved{false};
  std::string allowed_origin;
  Handler handler;
  IpcServer::AssetHandler assets;
  std::string asset_prefix;  // "/asset/<secret>/"
  Options options;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // The accepting side (the acceptor, its pause and the reserve's use) runs on one strand.
  asio::strand<asio::io_context::executor_type> accepting{asio::make_strand(io)};
  tcp::acceptor acceptor{accepting};
  asio::steady_timer pause{accepting};
  // Room for a connection when the descriptor table is full: `spare` (the null device) is held while
  // the server runs, `reserve` is a second descriptor of it. The acceptor closes the reserve and takes a
  // connection into its place at once; the reserve is won back in the place of a dropped connection's
  // descriptor (`room_made`, atomically), so no other thread of the process can take that room between.
  base::UniqueFd spare;
  std::mutex reserve_mu;
  base::UniqueFd reserve;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::map<std::string, std::string> tokens;  // token -> label

  std::optional<std::string> label_of(const std::string& token) {
    std::lock_guard lock(mu);
    auto it = tokens.find(token);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }

  void accept();
  void take();
  void admit(int fd, std::uint32_t peer);
  bool shed_oldest(std::optional<std::uint32_t> peer);
  bool shed_for_room();
  bool use_reserve();
  void regain_reserve();
  void room_made(int fd);
  void wake_acceptor() {
    if (starved.exchange(false) && !stopped) asio::post(accepting, [this] { pause.cancel(); });
  }
};

namespace {

template <class Response>
void add_cors(Response& res, const std::string& origin) {
  res.set(http::field::access_control_allow_origin, origin);
  res.set(http::field::vary, "Origin");
}

}  // namespace

// A connection's place in the counts: one of its peer's, and in the waiting list until it shows a
// token. It moves with the connection when that becomes a WebSocket.
class Admission {
 public:
  Admission(IpcServer::Impl& server, std::uint32_t peer) : server_(server), peer_(peer) {}
  ~Admission() {
    {
      std::lock_guard lock(server_.conn_mu);
      if (waiting_) server_.waiting.erase(*waiting_);
      if (auto it = server_.per_peer.find(peer_); it != server_.per_peer.end() && --it->second == 0)
        server_.per_peer.erase(it);
    }
    server_.wake_acceptor();
  }
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Under `conn_mu`.
  void wait_as(std::weak_ptr<Droppable> who) {
    server_.waiting.push_back({peer_, std::move(who)});
    waiting_ = std::prev(server_.waiting.end());
  }
  void hand_to(std::weak_ptr<Droppable> who) {
    std::lock_guard lock(server_.conn_mu);
    if (waiting_) (*waiting_)->who = std::move(who);
  }
  // Refused without a token: the connection only finishes its answer, and makes way first.
  void finishing() { mark(&Waiter::finishing); }
  // A request began without its token yet.
  void spoke() { mark(&Waiter::spoke); }
  // The connection showed a valid token: it belongs to a page and no longer counts as waiting.
  void trusted() {
    std::lock_guard lock(server_.conn_mu);
    if (waiting_) server_.waiting.erase(*waiting_);
    waiting_.reset();
  }
  std::uint32_t peer() const { return peer_; }

 private:
  void mark(bool Waiter::*flag) {
    {
      std::lock_guard lock(server_.conn_mu);
      if (!waiting_ || (**waiting_).*flag) return;
      (**waiting_).*flag = true;
    }
    server_.wake_acceptor();
  }

  IpcServer::Impl& server_;
  std::uint32_t peer_;
  std::optional<WaitingList::iterator> waiting_;
};

class IpcSession : public Droppable, public std::enable_shared_from_this<IpcSession> {
 public:
  IpcSession(tcp::socket socket, IpcServer::Impl& server, std::unique_ptr<Admission> admission)
      : stream_(std::move(socket)), server_(server), admission_(std::move(admission)) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // Closes the connection from any thread (its pending operations end).
  void drop(bool for_acceptor) override {
    asio::post(stream_.get_executor(), [self = shared_from_this(), for_acceptor] {
      beast::error_code ec;
      auto& socket = self->stream_.socket();
      if (for_acceptor && socket.is_open()) {
        int fd = socket.release(ec);
        if (!ec) return self->server_.room_made(fd);
      }
      socket.close(ec);
    });
  }

 private:
  // Waits for the next request: an idle connection may rest, a begun request's headers must come soon.
  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(IpcServer::kBodyLimit);
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(server_.options.idle_timeout);
    read_more([](IpcSession& s) { s.read_header(); });
  }

  template <class Next>
  void read_more(Next next) {
    auto room = buffer_.prepare(std::min<std::size_t>(16 << 10, kHeaderLimit + 4 - std::min(buffer_.size(), kHeaderLimit)));
    stream_.async_read_some(room, [self = shared_from_this(), next](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      next(*self);
    });
  }

  void read_header() {
    if (!header_started_) {
      header_started_ = true;
      stream_.expires_after(server_.options.header_timeout);
    }
    std::string_view have(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    auto end = have.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      if (have.size() > kHeaderLimit) return refuse(http::status::request_header_fields_too_large, "the request headers are too large");
      if (!have.empty()) admission_->spoke();
      return read_more([](IpcSession& s) { s.read_header(); });
    }
    auto* bytes = static_cast<unsigned char*>(buffer_.data().data());
    auto line_end = have.find("\r\n");
    for (std::size_t i = line_end; i < end; ++i)
      if (control_byte(bytes[i])) bytes[i] = 0x80;
    beast::error_code ec;
    auto used = parser_->put(asio::buffer(bytes, end + 4), ec);
    if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "the request body is too large");
    if (ec || !parser_->is_header_done()) return refuse(http::status::bad_request, "the request is malformed");
    buffer_.consume(used);
    header_started_ = false;
    on_header();
  }

  HttpResponse text(http::status status, std::string_view message, bool cors = true) {
    HttpResponse res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    if (cors) add_cors(res, server_.allowed_origin);
    res.body().assign(message.begin(), message.end());
    return res;
  }

  // Answers without reading the body, then ends the connection (its unread body cannot be skipped).
  void refuse(http::status status, std::string_view message, bool cors = true) {
    keep_alive_ = false;
    unread_body_ = true;
    write(text(status, message, cors));
  }

  bool body_expected() const {
    return parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);
  }

  void on_header() {
    auto& req = parser_->get();
    keep_alive_ = req.keep_alive();
    auto refuse_now = [&](http::status status, std::string_view message, bool cors = true) {
      if (body_expected()) return refuse(status, message, cors);
      write(text(status, message, cors));
    };

    auto origin_it = req.find(http::field::origin);
    if (origin_it != req.end() && origin_it->value() != server_.allowed_origin)
      return refuse_now(http::status::forbidden, "forbidden", false);

    std::string_view target(req.target().data(), req.target().size());
    if (!server_.asset_prefix.empty() && target.starts_with(server_.asset_prefix)) {
      if (req.method() != http::verb::get) return refuse_now(http::status::method_not_allowed, "GET only");
      if (body_expected()) return refuse(http::status::bad_request, "a file request has no body");
      trusted();
      return serve_asset(target.substr(server_.asset_prefix.size() - 1));
    }

    // The page's socket for calls beyond its few fetches: the Origin must be ours; the token comes in
    // the first message.
    if (websocket::is_upgrade(req)) {
      if (origin_it == req.end()) return refuse_now(http::status::forbidden, "forbidden", false);
      if (std::string_view(req.target().data(), req.target().size()) != "/ws")
        return refuse_now(http::status::not_found, "not found");
      return upgrade();
    }

    if (req.method() == http::verb::options) {
      if (body_expected()) return refuse(http::status::bad_request, "a preflight has no body");
      HttpResponse res{http::status::no_content, 11};
      add_cors(res, server_.allowed_origin);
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

    // Nothing happens for a request without a valid token: no body is read, nothing is parsed.
    auto token_it = req.find("x-tavlo-token");
    if (token_it != req.end()) label_ = server_.label_of(std::string(token_it->value()));
    else label_.reset();
    if (!label_) return refuse_now(http::status::unauthorized, "unauthorized");
    trusted();

    if (req.method() != http::verb::post) return refuse_now(http::status::method_not_allowed, "POST only");
    constexpr std::string_view prefix = "/invoke/";
    if (target.rfind(prefix, 0) != 0) return refuse_now(http::status::not_found, "not found");
    auto name = target.substr(prefix.size());
    if (auto q = name.find('?'); q != std::string_view::npos) name = name.substr(0, q);
    command_ = percent_decode(name);
    auto ctype = lower(std::string_view(req[http::field::content_type].data(), req[http::field::content_type].size()));
    json_ = ctype.rfind("application/json", 0) == 0;
    auto limit = IpcServer::body_limit(command_, !json_);
    if (parser_->content_length() && *parser_->content_length() > limit)
      return refuse(http::status::payload_too_large, "the request body is too large");
    parser_->body_limit(limit);
    read_body();
  }

  void trusted() { admission_->trusted(); }

  // One of the application's files, as the shell's handler gives it (no CORS headers: the page asked
  // its own origin, and the browser answers it with this reply).
  void serve_asset(std::string_view path) {
    IpcServer::Asset a;
    try {
      a = server_.assets(path);
    } catch (const std::exception& e) {
      return write(text(http::status::internal_server_error, e.what(), false));
    }
    HttpResponse res{http::status::ok, 11};
    res.set(http::field::content_type, a.content_type);
    for (auto& [name, value] : a.headers) res.set(name, value);
    res.body() = std::move(a.body);
    write(std::move(res));
  }

  void upgrade();

  void read_body() {
    if (parser_->is_done()) return on_body();
    stream_.expires_after(server_.options.body_timeout);
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->refuse(http::status::payload_too_large, "the request body is too large");
      if (ec) return self->close();
      self->read_body();
    });
  }

  void on_body() {
    stream_.expires_never();
    HttpRequest req = parser_->release();
    Request request;
    request.command = std::move(command_);
    request.window = *label_;
    for (const auto& field : req) {
      auto hname = lower(std::string_view(field.name_string().data(), field.name_string().size()));
      if (hname.rfind("x-", 0) != 0 || hname == "x-tavlo-token") continue;
      std::string_view value(field.value().data(), field.value().size());
      request.headers.push_back({std::move(hname), visible_text(value) ? std::string(value) : std::string()});
    }
    if (json_) {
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
    } catch (...) {
      if (!once->exchange(true)) write(text(http::status::internal_server_error, "the command failed"));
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
        add_cors(res, server_.allowed_origin);
        res.body() = std::move(reply.bytes);
        return res;
      }
      case Reply::Kind::Json:
      default: {
        HttpResponse res{http::status::ok, 11};
        res.set(http::field::content_type, "application/json");
        res.set(http::field::cache_control, "no-store");
        add_cors(res, server_.allowed_origin);
        auto s = reply.text.empty() ? reply.value.dump(-1, ' ', false, json::error_handler_t::replace) : reply.text;
        res.body().assign(s.begin(), s.end());
        return res;
      }
    }
  }

  void write(HttpResponse res) {
    res.keep_alive(keep_alive_);
    if (!keep_alive_ || unread_body_) admission_->finishing();  // a no-op once a token was shown
    res.prepare_payload();
    auto sp = std::make_shared<HttpResponse>(std::move(res));
    // A page takes a reply at loopback speed; one that stops reading for long is gone.
    stream_.expires_after(server_.options.body_timeout + std::chrono::seconds(sp->body().size() >> 24));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      if (!ec && self->unread_body_) return self->drain();
      if (ec || !self->keep_alive_) return self->close();
      self->read();
    });
  }

  // After a refusal the peer may still be sending its body: closing at once would reset the connection
  // and could take the answer with it. A short, bounded discard lets the answer arrive first.
  void drain() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(1));
    drain_more(1 << 20);
  }

  void drain_more(std::size_t budget) {
    stream_.async_read_some(asio::buffer(probe_), [self = shared_from_this(), budget](beast::error_code ec, std::size_t n) {
      if (ec || n >= budget) return self->close();
      self->drain_more(budget - n);
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }
  // A streamed reply: one chunked response whose parts are pulled from the source one at a time,
  // each only after the previous one is written, so a page that reads slowly holds the source back.
  // The connection closes after it: a read is kept pending meanwhile to notice a page that goes away.
  void stream_start(std::shared_ptr<ReplySource> source) {
    source_ = std::move(source);
    keep_alive_ = false;
    stream_.expires_never();  // the page paces a stream: it may pause reading for as long as it likes
    auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    res->set(http::field::content_type, "application/octet-stream");
    res->set(http::field::cache_control, "no-store");
    add_cors(*res, server_.allowed_origin);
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
      if (self->source_) self->source_->recycle(std::move(*buf));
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
  std::unique_ptr<Admission> admission_;
  beast::flat_buffer buffer_{kHeaderLimit + 4 + IpcServer::kBodyLimit};
  std::optional<http::request_parser<GrowingBody>> parser_;
  bool header_started_ = false;
  bool keep_alive_ = true;
  bool unread_body_ = false;
  bool json_ = false;
  std::optional<std::string> label_;
  std::string command_;
  std::shared_ptr<ReplySource> source_;  // while a streamed reply is being written
  std::array<char, 4096> probe_;
};

// One page's socket. Calls, replies and stream parts are messages:
//   page -> here: the token (first, text); {"id", "cmd", "args"} a JSON call; {"id", "cmd", "headers",
//     "raw": <size>} a raw call whose bytes follow as binary messages; {"pull": id} the next part of a
//     streamed reply; {"cancel": id} the page stopped reading it.
//   here -> page: {"id", "ok": value} | {"id", "err": text} | {"id", "raw": size} and the bytes |
//     {"id", "stream": true}, then per pull {"id", "part": size} and the bytes, or {"id", "end": true,
//     "err"?}.
//   Every binary message starts with the call's id (4 bytes, big-endian). Bytes go in pieces of at most
//   256 KiB, taken in turn from every reply that has some, and replies without bytes go first: no
//   reply waits behind another's bulk.
class WsSession : public Droppable, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, IpcServer::Impl& server, std::unique_ptr<Admission> admission)
      : ws_(std::move(stream)), server_(server), admission_(std::move(admission)), deadline_(ws_.get_executor()) {}

  void start(HttpRequest req) {
    admission_->hand_to(weak_from_this());
    admission_->spoke();  // its token comes in the first message
    websocket::stream_base::timeout t{};
    t.handshake_timeout = server_.options.header_timeout;
    t.idle_timeout = server_.options.idle_timeout;
    t.keep_alive_pings = true;  // a live page answers pings; a gone one is noticed
    ws_.set_option(t);
    ws_.read_message_max(IpcServer::body_limit("", false) + 1024);
    ws_.auto_fragment(false);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->deadline_.expires_after(self->server_.options.header_timeout);
      self->deadline_.async_wait([self](beast::error_code ec) {
        if (!ec && self->label_.empty()) self->close();
      });
      self->read();
    });
  }

  void drop(bool for_acceptor) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), for_acceptor] {
      auto& socket = beast::get_lowest_layer(self->ws_).socket();
      beast::error_code ec;
      if (for_acceptor && socket.is_open()) {
        int fd = socket.release(ec);
        if (!ec) return self->server_.room_made(fd);
      }
      self->close();
    });
  }

 private:
  static constexpr std::size_t kPiece = 256 << 10;

  void close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->ended();
      bool text = self->ws_.got_text();
      std::string_view data(static_cast<const char*>(self->in_.data().data()), self->in_.size());
      try {
        self->on_message(text, data);
      } catch (const std::exception&) {
        self->close();
      }
      self->in_.consume(self->in_.size());
      if (!self->closing_) self->read();
    });
  }

  void ended() {
    closing_ = true;
    for (auto& [id, source] : streams_)
      if (source) source->cancel();
    streams_.clear();
    uploads_.clear();
    bulk_.clear();
    deadline_.cancel();
  }

  void on_message(bool text, std::string_view data) {
    if (label_.empty()) {
      auto label = text ? server_.label_of(std::string(data)) : std::nullopt;
      if (!label) return close();
      label_ = *label;
      admission_->trusted();
      deadline_.cancel();
      return;
    }
    if (!text) return on_bytes(data);
    json m = json::parse(data, nullptr, false);
    if (!m.is_object()) return close();
    if (m.contains("pull")) return pull(m["pull"].get<std::uint32_t>());
    if (m.contains("cancel")) return cancel(m["cancel"].get<std::uint32_t>());
    auto id = m.value("id", 0u);
    Request request;
    request.command = m.value("cmd", std::string());
    request.window = label_;
    if (auto h = m.find("headers"); h != m.end() && h->is_object())
      for (auto& [name, value] : h->items()) {
        auto hname = lower(name);
        if (hname.rfind("x-", 0) != 0 || hname == "x-tavlo-token" || !value.is_string()) continue;
        auto v = value.get<std::string>();
        request.headers.push_back({std::move(hname), visible_text(v) ? v : std::string()});
      }
    if (auto raw = m.find("raw"); raw != m.end()) {
      auto size = raw->is_number_unsigned() ? raw->get<std::uint64_t>() : ~0ull;
      if (size > IpcServer::body_limit(request.command, true)) {
        skipping_[id] = size;
        return reply(id, Reply::fail("the request body is too large"));
      }
      request.body = Bytes();
      if (size == 0) return dispatch(id, std::move(request));
      uploads_[id] = {std::move(request), size};
      return;
    }
    auto args = m.find("args");
    request.body = args == m.end() || args->is_null() ? json::object() : std::move(*args);
    dispatch(id, std::move(request));
  }

  void on_bytes(std::string_view data) {
    if (data.size() < 4) return close();
    auto id = (std::uint32_t(std::uint8_t(data[0])) << 24) | (std::uint32_t(std::uint8_t(data[1])) << 16) |
              (std::uint32_t(std::uint8_t(data[2])) << 8) | std::uint32_t(std::uint8_t(data[3]));
    data.remove_prefix(4);
    if (auto sk = skipping_.find(id); sk != skipping_.end()) {
      if (sk->second <= data.size()) skipping_.erase(sk);
      else sk->second -= data.size();
      return;
    }
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return close();
    auto& body = std::get<Bytes>(it->second.request.body);
    if (body.size() + data.size() > it->second.size) return close();
    body.insert(body.end(), data.begin(), data.end());
    if (body.size() < it->second.size) return;
    auto request = std::move(it->second.request);
    uploads_.erase(it);
    dispatch(id, std::move(request));
  }

  void dispatch(std::uint32_t id, Request request) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto self = shared_from_this();
    Responder respond = [self, once, id](Reply r) {
      if (once->exchange(true)) return;
      asio::post(self->ws_.get_executor(), [self, id, r = std::move(r)]() mutable { self->reply(id, std::move(r)); });
    };
    try {
      server_.handler(std::move(request), std::move(respond));
    } catch (const std::exception& e) {
      if (!once->exchange(true)) reply(id, Reply::fail(e.what()));
    } catch (...) {
      if (!once->exchange(true)) reply(id, Reply::fail("the command failed"));
    }
  }

  void reply(std::uint32_t id, Reply r) {
    if (closing_) {
      if (r.source) r.source->cancel();
      return;
    }
    switch (r.kind) {
      case Reply::Kind::Error:
        send_text({{"id", id}, {"err", r.error}});
        break;
      case Reply::Kind::Raw:
        send_text({{"id", id}, {"raw", r.bytes.size()}});
        send_bytes(id, std::move(r.bytes));
        break;
      case Reply::Kind::Stream:
        if (!r.source) {
          send_text({{"id", id}, {"err", "a streamed reply without a source"}});
          break;
        }
        streams_[id] = std::move(r.source);
        send_text({{"id", id}, {"stream", true}});
        break;
      case Reply::Kind::Json:
      default:
        send_text({{"id", id}, {"ok", std::move(r.value)}});
    }
  }

  // The page asks for the next part only once it has the last one: a page that reads slowly holds
  // the source back.
  void pull(std::uint32_t id) {
    auto it = streams_.find(id);
    if (it == streams_.end() || !it->second) return;
    it->second->pull([self = shared_from_this(), id](ReplySource::Part part) {
      asio::post(self->ws_.get_executor(), [self, id, part = std::move(part)]() mutable { self->on_part(id, std::move(part)); });
    });
  }

  void on_part(std::uint32_t id, ReplySource::Part part) {
    if (!streams_.count(id)) return;  // cancelled meanwhile
    if (part.end) {
      streams_.erase(id);
      json m = {{"id", id}, {"end", true}};
      if (!part.error.empty()) m["err"] = part.error;
      return send_text(std::move(m));
    }
    if (part.bytes.empty()) return pull(id);
    send_text({{"id", id}, {"part", part.bytes.size()}});
    send_bytes(id, std::move(part.bytes));
  }

  void cancel(std::uint32_t id) {
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    auto source = std::move(it->second);
    streams_.erase(it);
    if (source) source->cancel();
  }

  void send_text(json m) {
    urgent_.push_back(m.dump(-1, ' ', false, json::error_handler_t::replace));
    pump();
  }

  void send_bytes(std::uint32_t id, Bytes bytes) {
    if (bytes.empty()) return;
    bulk_.push_back({id, std::make_shared<Bytes>(std::move(bytes)), 0});
    pump();
  }

  void pump() {
    if (writing_ || closing_) return;
    auto self = shared_from_this();
    if (!urgent_.empty()) {
      auto msg = std::make_shared<std::string>(std::move(urgent_.front()));
      urgent_.pop_front();
      writing_ = true;
      ws_.text(true);
      ws_.async_write(asio::buffer(*msg), [self, msg](beast::error_code ec, std::size_t) { self->written(ec); });
      return;
    }
    if (bulk_.empty()) return;
    auto b = std::move(bulk_.front());
    bulk_.pop_front();
    auto n = std::min(kPiece, b.bytes->size() - b.offset);
    auto head = std::make_shared<std::array<std::uint8_t, 4>>(std::array<std::uint8_t, 4>{
        std::uint8_t(b.id >> 24), std::uint8_t(b.id >> 16), std::uint8_t(b.id >> 8), std::uint8_t(b.id)});
    std::array<asio::const_buffer, 2> frame{asio::buffer(*head), asio::buffer(b.bytes->data() + b.offset, n)};
    auto bytes = b.bytes;
    b.offset += n;
    if (b.offset < b.bytes->size()) bulk_.push_back(std::move(b));  // the others' turn first
    writing_ = true;
    ws_.binary(true);
    ws_.async_write(frame, [self, head, bytes](beast::error_code ec, std::size_t) { self->written(ec); });
  }

  void written(beast::error_code ec) {
    writing_ = false;
    if (ec) return close();
    pump();
  }

  struct Upload {
    Request request;
    std::uint64_t size = 0;
  };
  struct Bulk {
    std::uint32_t id = 0;
    std::shared_ptr<Bytes> bytes;
    std::size_t offset = 0;
  };

  websocket::stream<beast::tcp_stream> ws_;
  IpcServer::Impl& server_;
  std::unique_ptr<Admission> admission_;
  asio::steady_timer deadline_;
  beast::flat_buffer in_;
  std::string label_;
  bool closing_ = false;
  bool writing_ = false;
  std::map<std::uint32_t, Upload> uploads_;
  std::map<std::uint32_t, std::uint64_t> skipping_;
  std::map<std::uint32_t, std::shared_ptr<ReplySource>> streams_;
  std::deque<std::string> urgent_;
  std::deque<Bulk> bulk_;
};

void IpcSession::upgrade() {
  stream_.expires_never();
  auto ws = std::make_shared<WsSession>(std::move(stream_), server_, std::move(admission_));
  ws->start(parser_->release());
}

void IpcServer::Impl::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (stopped) return;
    if (ec) {
      pause.expires_after(std::chrono::milliseconds(100));
      return pause.async_wait([this](beast::error_code) { if (!stopped) accept(); });
    }
    take();
  });
}

// Takes what waits in the backlog. Readiness is reported once per arrival, so a connection left
// there (for want of a descriptor) is taken by trying again, not by waiting for the next one.
void IpcServer::Impl::take() {
  regain_reserve();
  for (int i = 0; i < 64; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      admit(fd, peer.sin_addr.s_addr);
      continue;
    }
    const int error = errno;
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) return accept();
    // The descriptor table is full: the reserve makes room for this one connection, taken at once.
    if (error == EMFILE && use_reserve()) continue;
    // Out of descriptors (or memory) with the reserve in use: make room by dropping a connection that has
    // shown no token; its descriptor becomes the reserve, and it wakes the acceptor once that is done.
    // With nothing to drop, wait for a waiting connection to change, without spinning.
    if (!shed_for_room()) starved = true;
    pause.expires_after(std::chrono::milliseconds(100));
    return pause.async_wait([this](beast::error_code) { if (!stopped) take(); });
  }
  asio::post(accepting, [this] { if (!stopped) take(); });  // others get their turn on this thread
}

bool IpcServer::Impl::use_reserve() {
  std::lock_guard lock(reserve_mu);
  if (!reserve) return false;
  reserve.reset();
  return true;
}

void IpcServer::Impl::regain_reserve() {
  std::lock_guard lock(reserve_mu);
  if (reserve || !spare) return;
  int fd = ::fcntl(spare.get(), F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) reserve.reset(fd);
}

// The descriptor of a connection dropped for the acceptor, no longer watched by its socket: with the
// reserve in use it becomes the reserve in the same place (the connection ends as the descriptor is
// replaced), else it is closed. Either way the acceptor tries again at once.
void IpcServer::Impl::room_made(int fd) {
  {
    std::lock_guard lock(reserve_mu);
    if (!reserve && spare && ::dup3(spare.get(), fd, O_CLOEXEC) == fd) {
      reserve.reset(fd);
      fd = -1;
    }
  }
  if (fd >= 0) ::close(fd);
  if (!stopped) asio::post(accepting, [this] { pause.cancel(); });
}

// Over a bound: the oldest connection without a token makes way, one only finishing its refusal first.
bool IpcServer::Impl::shed_oldest(std::optional<std::uint32_t> peer) {
  std::shared_ptr<Droppable> victim;
  {
    std::lock_guard lock(conn_mu);
    for (bool finishing : {true, false}) {
      for (auto& w : waiting) {
        if ((peer && w.peer != *peer) || (finishing && !w.finishing)) continue;
        victim = w.who.lock();
        if (victim) {
          // Stays in the list until it is gone, so that it is not counted as free room twice.
          w.who.reset();
          break;
        }
      }
      if (victim) break;
    }
  }
  if (!victim) return false;
  victim->drop(false);
  return true;
}

// No descriptor left for the connection next in the backlog: one that is only finishing its refusal makes
// way, else the oldest that began a request without a token, else the oldest that has sent nothing for as
// long as a head may take. One just taken whose head is not read yet may be the page's: it keeps its place.
bool IpcServer::Impl::shed_for_room() {
  std::shared_ptr<Droppable> victim;
  {
    std::lock_guard lock(conn_mu);
    const auto had_its_chance = std::chrono::steady_clock::now() - options.header_timeout;
    auto rank = [&](const Waiter& w) { return w.finishing ? 0 : w.spoke ? 1 : w.since <= had_its_chance ? 2 : 3; };
    Waiter* best = nullptr;
    for (auto& w : waiting) {
      if (w.who.expired() || rank(w) == 3) continue;
      if (!best || rank(w) < rank(*best)) best = &w;
    }
    if (best) {
      victim = best->who.lock();
      best->who.reset();
    }
  }
  if (!victim) return false;
  victim->drop(true);
  return true;
}

void IpcServer::Impl::admit(int fd, std::uint32_t peer) {
  beast::error_code ec;
  tcp::socket socket(asio::make_strand(io));
  socket.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::size_t from_peer = 0, waiting_from_peer = 0, waiting_all = 0;
  {
    std::lock_guard lock(conn_mu);
    from_peer = per_peer[peer];
    for (auto& w : waiting) {
      if (w.who.expired()) continue;  // already being dropped
      ++waiting_all;
      if (w.peer == peer) ++waiting_from_peer;
    }
  }
  if (from_peer >= options.connections_per_peer) return;  // closed by the socket's end
  if (waiting_from_peer >= options.waiting_per_peer) shed_oldest(peer);
  else if (waiting_all >= options.waiting_total) shed_oldest(std::nullopt);
  auto admission = std::make_unique<Admission>(*this, peer);
  auto* place = admission.get();
  auto session = std::make_shared<IpcSession>(std::move(socket), *this, std::move(admission));
  {
    std::lock_guard lock(conn_mu);
    ++per_peer[peer];
    place->wait_as(session);
  }
  session->run();
}

IpcServer::IpcServer(std::string allowed_origin, Handler handler)
    : IpcServer(std::move(allowed_origin), std::move(handler), Options{}) {}

IpcServer::IpcServer(std::string allowed_origin, Handler handler, Options options) : impl_(std::make_unique<Impl>()) {
  impl_->allowed_origin = std::move(allowed_origin);
  impl_->handler = std::move(handler);
  impl_->options = options;
}

std::uint64_t IpcServer::body_limit(std::string_view command, bool raw) {
  constexpr std::uint64_t MiB = 1 << 20;
  if (!raw) return 16 * MiB;
  // Raw bodies: what each command is for. Uploads and files of the interface are at most 50 MiB; a
  // saved download may be a call recording of up to three hours; any other command, as for JSON.
  static const std::map<std::string_view, std::uint64_t> limits = {
      {"save_download", kBodyLimit},
      {"archivio_add_file", 50 * MiB},
      {"optimize_image", 50 * MiB},
      {"project_write", 50 * MiB},
      {"review_write_file", 50 * MiB},
      {"plugin:http|fetch", 50 * MiB},
      {"plugin:fs|write_file", 50 * MiB},
      {"plugin:fs|write_text_file", 50 * MiB},
      {"plugin:fs|write", 50 * MiB},
  };
  auto it = limits.find(command);
  return it == limits.end() ? 16 * MiB : it->second;
}

IpcServer::~IpcServer() { stop(); }

std::expected<void, std::string> IpcServer::start(int threads) {
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  // Opened close-on-exec: no child (the browser above all) may inherit the listening socket.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(fmt::format("the command channel cannot listen: {}", std::strerror(errno)));
  impl_->acceptor.assign(ep.protocol(), fd, ec);
  if (ec) ::close(fd);
  if (!ec) impl_->acceptor.non_blocking(true, ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("the command channel cannot listen: {}", ec.message()));
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!impl_->spare) return std::unexpected(fmt::format("the command channel cannot keep a reserve: {}", std::strerror(errno)));
  impl_->regain_reserve();
  impl_->work.emplace(impl_->io.get_executor());
  impl_->accept();
  for (int i = 0; i < threads; ++i)
    impl_->threads.emplace_back([this, i] {
      pthread_setname_np(pthread_self(), fmt::format("ipc-{}", i).c_str());
      // A failure inside one request ends that request, never the application.
      for (;;) {
        try {
          impl_->io.run();
          return;
        } catch (const std::exception& e) {
          fmt::print(stderr, "command channel: {}\n", e.what());
        } catch (...) {
          fmt::print(stderr, "command channel: an unknown failure\n");
        }
      }
    });
  return {};
}

void IpcServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->accepting, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

std::string IpcServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

void IpcServer::serve_assets(AssetHandler handler) {
  impl_->assets = std::move(handler);
  impl_->asset_prefix = "/asset/" + random_token() + "/";
}

std::string IpcServer::asset_address() const {
  if (impl_->asset_prefix.empty()) return {};
  return origin() + impl_->asset_prefix.substr(0, impl_->asset_prefix.size() - 1);
}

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
