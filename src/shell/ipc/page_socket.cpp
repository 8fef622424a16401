#include "shell/ipc/page_socket.hpp"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>

#include "base/text.hpp"
#include "shell/ipc/state.hpp"

namespace tavlo::shell::ipc {

namespace asio = boost::asio;
namespace websocket = beast::websocket;

namespace {

// One page's socket. Calls, replies and stream parts are messages:
//   page -> here: the token (first, text); {"id", "cmd", "args"} a JSON call; {"id", "cmd", "headers",
//     "raw": <size>} a raw call whose bytes follow as binary messages; {"pull": id} the next part of a
//     streamed reply; {"cancel": id} the page stopped reading it; {"got": bytes} the page has taken that
//     many bytes of channel lines (below).
//   here -> page: {"id", "ok": value} | {"id", "err": text} | {"id", "raw": size} and the bytes |
//     {"id", "stream": true}, then per pull {"id", "part": size} and the bytes, or {"id", "end": true,
//     "err"?}.
//     {"c": [[channel id, message], ...]}: messages of the channels named in this socket's calls, in the
//     order they were sent, and before any reply that was given after them.
//     A binary message whose id is 0: lines of one channel (Channel::send_lines), the channel id (8 bytes,
//     big-endian) and then the lines as UTF-8, each ending with a line feed, in the same order as the rest
//     of the channel's messages. A fast producer's lines so cost the page one decode and a split per
//     message instead of a JSON parse of every line's escaped text. At most kWindow bytes of lines are
//     on their way to the page, not yet acknowledged by "got": the lines that come meanwhile join the
//     message that waits, so a page that takes them slower than they come gets fewer, larger messages
//     (its cost is per message) instead of a queue of small ones in the system's buffers.
//   Every binary message starts with the call's id (4 bytes, big-endian; calls count from 1). Bytes go in pieces of at most
//   256 KiB, taken in turn from every reply that has some, and replies without bytes go first: no
//   reply waits behind another's bulk.
class PageSocket : public Droppable, public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(beast::tcp_stream stream, IpcServer::Impl& server, std::unique_ptr<Admission> admission)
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
  static constexpr std::size_t kBatch = 1 << 20;
  static constexpr std::size_t kWindow = 1 << 20;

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
      channels_ = std::make_shared<Channels>(weak_from_this());
      admission_->trusted();
      deadline_.cancel();
      return;
    }
    if (!text) return on_bytes(data);
    json m = json::parse(data, nullptr, false);
    if (!m.is_object()) return close();
    if (m.contains("got")) {
      const auto got = m["got"].is_number_unsigned() ? m["got"].get<std::uint64_t>() : 0;
      unacked_ -= std::min<std::uint64_t>(got, unacked_);
      return pump();
    }
    if (m.contains("pull")) return pull(m["pull"].get<std::uint32_t>());
    if (m.contains("cancel")) return cancel(m["cancel"].get<std::uint32_t>());
    auto id = m.value("id", 0u);
    Request request;
    request.command = m.value("cmd", std::string());
    request.window = label_;
    request.channels = channels_;
    if (auto h = m.find("headers"); h != m.end() && h->is_object())
      for (auto& [name, value] : h->items()) {
        auto hname = base::ascii_lower(name);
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
    urgent_.push_back({m.dump(-1, ' ', false, json::error_handler_t::replace), false});
    open_ = Open::None;
    pump();
  }

  // The channels of this socket's calls: their messages come here from any thread, as JSON texts
  // `[id, message]`, and leave in order, in batches.
  class Channels : public ChannelSink {
   public:
    explicit Channels(std::weak_ptr<PageSocket> socket) : socket_(std::move(socket)) {}
    void channel_send(const std::string&, std::uint64_t id, json message) override {
      if (auto s = socket_.lock()) s->queue_channel(json::array({id, std::move(message)}).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    void channel_send_all(const std::string&, std::uint64_t id, std::vector<json> messages) override {
      auto s = socket_.lock();
      if (!s) return;
      std::string items;
      const std::string head = "[" + std::to_string(id) + ",";
      for (auto& m : messages) {
        if (!items.empty()) items += ',';
        items += head;
        items += m.dump(-1, ' ', false, json::error_handler_t::replace);
        items += ']';
      }
      s->queue_channel(std::move(items));
    }
    void channel_send_lines(const std::string&, std::uint64_t id, std::string lines) override {
      if (auto s = socket_.lock()) s->queue_lines(id, lines);
    }

   private:
    std::weak_ptr<PageSocket> socket_;
  };

  // One step onto the socket's strand for however many messages arrive before it runs: a sender that
  // outpaces the page does not post one step per message. Messages wait in the order they came: JSON
  // items joined by commas, and lines of one channel as the binary message they will leave in.
  void queue_channel(std::string item) {
    if (item.empty()) return;
    bool first = false;
    {
      std::lock_guard lock(pending_mu_);
      first = pending_.empty();
      if (first || pending_.back().lines) {
        pending_.push_back({false, 0, std::move(item)});
      } else {
        pending_.back().data += ',';
        pending_.back().data += item;
      }
    }
    if (first) asio::post(ws_.get_executor(), [self = shared_from_this()] { self->flush_channels(); });
  }

  void queue_lines(std::uint64_t id, std::string_view lines) {
    if (lines.empty()) return;
    bool first = false;
    {
      std::lock_guard lock(pending_mu_);
      first = pending_.empty();
      if (!first && pending_.back().lines && pending_.back().id == id && pending_.back().data.size() < kBatch) {
        pending_.back().data += lines;
      } else {
        pending_.push_back({true, id, lines_head(id)});
        pending_.back().data += lines;
      }
    }
    if (first) asio::post(ws_.get_executor(), [self = shared_from_this()] { self->flush_channels(); });
  }

  static std::string lines_head(std::uint64_t id) {
    std::string head(12, '\0');
    for (int i = 0; i < 8; ++i) head[4 + i] = static_cast<char>(id >> (56 - 8 * i));
    return head;
  }

  // The waiting messages join the message at the end of the queue while it is not yet being written (and
  // is not too large), else start one: {"c": [[id, message], ...]} for JSON, a binary message for the
  // lines of one channel. A reply queued later goes after them.
  void flush_channels() {
    std::deque<Pending> waiting;
    {
      std::lock_guard lock(pending_mu_);
      waiting.swap(pending_);
    }
    if (waiting.empty() || closing_) return;
    for (auto& p : waiting) {
      const bool grows = !urgent_.empty() && urgent_.back().data.size() < kBatch &&
                         (p.lines ? open_ == Open::Lines && open_lines_ == p.id : open_ == Open::Json);
      if (grows && p.lines) {
        urgent_.back().data.append(p.data, 12);
      } else if (grows) {
        auto& batch = urgent_.back().data;
        batch.insert(batch.size() - 2, "," + p.data);
      } else if (p.lines) {
        urgent_.push_back({std::move(p.data), true});
        open_ = Open::Lines;
        open_lines_ = p.id;
      } else {
        urgent_.push_back({"{\"c\":[" + p.data + "]}", false});
        open_ = Open::Json;
      }
    }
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
    // Lines wait while the window is full (and grow meanwhile); so does everything queued after them.
    if (!urgent_.empty() && !(urgent_.front().binary && unacked_ >= kWindow)) {
      auto msg = std::make_shared<std::string>(std::move(urgent_.front().data));
      const bool binary = urgent_.front().binary;
      urgent_.pop_front();
      if (urgent_.empty()) open_ = Open::None;  // the message being written takes nothing more
      if (binary) unacked_ += msg->size() - 12;
      writing_ = true;
      ws_.binary(binary);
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
  // A message of the urgent queue: JSON text, or a binary message of channel lines.
  struct Out {
    std::string data;
    bool binary = false;
  };
  // Channel messages waiting for the socket's strand: JSON items joined by commas, or (lines) the binary
  // message of one channel's lines, its head included.
  struct Pending {
    bool lines = false;
    std::uint64_t id = 0;
    std::string data;
  };
  // What urgent_.back() is while it may still grow: a batch of JSON channel messages, or the lines of the
  // channel open_lines_.
  enum class Open { None, Json, Lines };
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
  std::deque<Out> urgent_;
  std::uint64_t unacked_ = 0;  // bytes of channel lines sent that the page has not acknowledged
  Open open_ = Open::None;
  std::uint64_t open_lines_ = 0;
  std::shared_ptr<ChannelSink> channels_;
  std::mutex pending_mu_;
  std::deque<Pending> pending_;  // channel messages not yet queued, in order
  std::deque<Bulk> bulk_;
};

}  // namespace

void open_page_socket(beast::tcp_stream stream, IpcServer::Impl& server, std::unique_ptr<Admission> admission,
                      HttpRequest upgrade) {
  auto ws = std::make_shared<PageSocket>(std::move(stream), server, std::move(admission));
  ws->start(std::move(upgrade));
}

}  // namespace tavlo::shell::ipc
