#include "shell/ipc/http_session.hpp"

#include <array>
#include <atomic>
#include <map>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/percent.hpp"
#include "base/text.hpp"
#include "shell/ipc/page_socket.hpp"
#include "shell/ipc/request_parts.hpp"
#include "shell/ipc/state.hpp"

namespace tavlo::shell {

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

namespace ipc {

namespace asio = boost::asio;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using base::percent_decode;

namespace {

class HttpSession : public Droppable, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, IpcServer::Impl& server, std::unique_ptr<Admission> admission)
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
    read_more([](HttpSession& s) { s.read_header(); });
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
      return read_more([](HttpSession& s) { s.read_header(); });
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
    auto ctype = base::ascii_lower(std::string_view(req[http::field::content_type].data(), req[http::field::content_type].size()));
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

  void upgrade() {
    stream_.expires_never();
    open_page_socket(std::move(stream_), server_, std::move(admission_), parser_->release());
  }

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
      auto hname = base::ascii_lower(std::string_view(field.name_string().data(), field.name_string().size()));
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

}  // namespace

void open_http_session(tcp::socket socket, IpcServer::Impl& server, std::unique_ptr<Admission> admission) {
  auto* place = admission.get();
  auto session = std::make_shared<HttpSession>(std::move(socket), server, std::move(admission));
  place->enter(session);
  session->run();
}

}  // namespace ipc
}  // namespace tavlo::shell
