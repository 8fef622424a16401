// The command channel between the interface and the native side: requests, replies and channels.
//
// What a page of the application sees (the shell injects it before any script of the page runs, only
// into the application's own pages of the windows "main" and "call"):
//   window.__TAVLO__ = { ipc: "http://127.0.0.1:<port>", token: "<per-window secret>", label: "main" }
//     (frozen, not enumerable)
//   Invoke: POST <ipc>/invoke/<encodeURIComponent(command)>
//           header x-tavlo-token: <token>
//           content-type: application/json        body: the JSON object of arguments
//        or content-type: application/octet-stream body: raw bytes, parameters in x- headers
//     200 application/json         -> the reply value (null for none)
//     200 application/octet-stream -> raw bytes (archivio_file, optimize_image)
//     200 application/octet-stream, transfer-encoding: chunked, connection: close
//                                  -> streamed raw bytes (Reply::stream): the parts as the source hands
//                                     them over; a source failure breaks the response off (no last
//                                     chunk), so the page's read fails; the page stops the source by
//                                     cancelling its read or closing the connection
//     4xx/5xx text/plain; utf-8    -> the error text; the call is rejected with it
//       (400 a command's error, "Command <name> not found" included; 401 a missing or unknown token;
//        403 another Origin; 413 a body over its command's ceiling, IpcServer::body_limit), answered as
//        soon as the headers are in: a refused request's body is never read
//   The page's socket: ws://127.0.0.1:<port>/ws, Origin checked at the handshake, the token as its first
//   message; it carries the page's calls (the messages are described at PageSocket in ipc/page_socket.cpp),
//   so long commands never use up the browser's six connections per host, and the messages of the channels
//   those calls name, in batches: {"c": [[<channel id>, <message>], ...]}, and lines of text sent as lines
//   (Channel::send_lines) as binary messages: 4 zero bytes, the channel id (8 bytes, big-endian), then the
//   lines as UTF-8, each ending with a line feed (the page delivers each line as a string). A fetch is
//   used for streamed replies, which the browser takes in faster that way, while two are free.
//   Other application windows get __tavloDeliver/__tavloListen but no __TAVLO__; remote pages get nothing.
//   Only the page's top window listens for pushes; `window.__TAVLO__` exists only when location.origin is
//   the application's origin ("https://tavlo.localhost").
//   Shell command sets use the same path with the command "plugin:<set>|<command>".
//   Pushes: the shell calls window.__tavloDeliver(batch) in the page, batch = an array of
//     ["c", <channel id>, <message>]  a channel message, in order per channel
//     ["e", <event name>, <payload>]  an application event
//   The injected script defines window.__tavloDeliver as a queue until the page calls
//   window.__tavloListen(handler), which drains the queue into handler(batch) and keeps it.
//   A channel is made by the page (ids unique per window) and passed in the arguments as
//     {"__tavloChannel": <id>}.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavlo::shell {

using Bytes = std::vector<std::uint8_t>;
using json = nlohmann::json;

// One header of a raw-body request, name lowercased, value as the bytes that arrived.
struct Header {
  std::string name;
  std::string value;
};

class ChannelSink;

// A request from a page: a command name, a JSON value or raw bytes, and the request's x- headers.
struct Request {
  std::string command;
  std::variant<json, Bytes> body = json::object();
  std::vector<Header> headers;
  std::string window;  // label of the calling window ("main", "call", ...)
  // Where the channels named in the arguments send their messages: the page's socket that carried the
  // call; none for a fetch, whose channels go as the page's pushes.
  std::shared_ptr<ChannelSink> channels;

  bool is_raw() const { return std::holds_alternative<Bytes>(body); }
  const json* json_body() const { return std::get_if<json>(&body); }
  const Bytes* raw_body() const { return std::get_if<Bytes>(&body); }
  // Case-insensitive lookup; nullptr when missing.
  const std::string* header(std::string_view name) const;
};

// Where the bytes of a streamed raw reply come from. The receiver pulls one part at a time, only
// when the page's connection can take more, so a slow page holds the source back instead of making
// the native side buffer; the source answers each pull exactly once, from any thread, at once or later.
class ReplySource {
 public:
  struct Part {
    Bytes bytes;        // the next bytes (not empty unless `end`)
    bool end = false;   // no more bytes; `error` empty: the whole stream arrived
    std::string error;  // with `end`: the stream failed
  };
  using Deliver = std::function<void(Part)>;

  virtual ~ReplySource() = default;
  // Never called again after a part with `end`, nor after `cancel`.
  virtual void pull(Deliver deliver) = 0;
  // The page stopped reading (cancelled, or its connection ended): stop producing and free what is
  // held. Called at most once; a pull in flight may still be answered, and that answer is dropped.
  virtual void cancel() = 0;
  // The bytes of a part once they are written, handed back so that the source can fill the same memory
  // again: fresh memory costs a page fault for every page of every part. Optional; never called after
  // `end` or `cancel`.
  virtual void recycle(Bytes) {}
};

// Exactly one reply per request.
struct Reply {
  enum class Kind { Json, Error, Raw, Stream } kind = Kind::Json;
  json value;          // Kind::Json
  std::string text;    // Kind::Json, when set: `value` as written, with its keys in their given order
  std::string error;   // Kind::Error
  Bytes bytes;         // Kind::Raw
  std::shared_ptr<ReplySource> source;  // Kind::Stream

  static Reply ok(json v) { Reply r; r.value = std::move(v); return r; }
  static Reply ok_ordered(const nlohmann::ordered_json& v) {
    Reply r;
    r.text = v.dump(-1, ' ', false, json::error_handler_t::replace);
    r.value = json::parse(r.text);
    return r;
  }
  static Reply fail(std::string e) { Reply r; r.kind = Kind::Error; r.error = std::move(e); return r; }
  static Reply raw(Bytes b) { Reply r; r.kind = Kind::Raw; r.bytes = std::move(b); return r; }
  static Reply stream(std::shared_ptr<ReplySource> s) { Reply r; r.kind = Kind::Stream; r.source = std::move(s); return r; }
};

// Sends the reply of one request; may be called from any thread, exactly once.
using Responder = std::function<void(Reply)>;

// Where channel messages go: the host delivers them to the page that made the channel, in order.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void channel_send(const std::string& window, std::uint64_t id, json message) = 0;
  // Several messages of one channel at once, in order: a sink that can take them in one step does.
  virtual void channel_send_all(const std::string& window, std::uint64_t id, std::vector<json> messages) {
    for (auto& m : messages) channel_send(window, id, std::move(m));
  }
  // Lines of text for one channel, in order: valid UTF-8, each ending with a line feed and holding none
  // before it. The page gets each line as one message, a string. A sink that can carry them as they are
  // (the page's socket: one binary message, no JSON around each line) does; this one sends them as JSON
  // strings.
  virtual void channel_send_lines(const std::string& window, std::uint64_t id, std::string lines) {
    std::vector<json> messages;
    std::size_t start = 0;
    for (std::size_t nl = lines.find('\n'); nl != std::string::npos; nl = lines.find('\n', start)) {
      messages.emplace_back(lines.substr(start, nl - start));
      start = nl + 1;
    }
    if (!messages.empty()) channel_send_all(window, id, std::move(messages));
  }
};

// A per-call, one-way, ordered message stream to the page. Cheap to copy, safe from any thread.
// In a command's JSON arguments the page passes it as {"__tavloChannel": <id>}.
class Channel {
 public:
  Channel() = default;
  Channel(std::shared_ptr<ChannelSink> sink, std::string window, std::uint64_t id)
      : sink_(std::move(sink)), window_(std::move(window)), id_(id) {}

  void send(json message) const {
    if (auto s = sink_.lock()) s->channel_send(window_, id_, std::move(message));
  }
  // Messages that are ready together go together (one step of the sink rather than one each).
  void send_all(std::vector<json> messages) const {
    if (messages.empty()) return;
    if (auto s = sink_.lock()) s->channel_send_all(window_, id_, std::move(messages));
  }
  // Whole lines, each ending with a line feed (see ChannelSink::channel_send_lines).
  void send_lines(std::string lines) const {
    if (lines.empty()) return;
    if (auto s = sink_.lock()) s->channel_send_lines(window_, id_, std::move(lines));
  }
  std::uint64_t id() const { return id_; }
  const std::string& window() const { return window_; }
  // The same channel with its messages going to `sink` instead.
  Channel through(std::shared_ptr<ChannelSink> sink) const { return Channel(std::move(sink), window_, id_); }

  static constexpr std::string_view key = "__tavloChannel";

 private:
  std::weak_ptr<ChannelSink> sink_;
  std::string window_;
  std::uint64_t id_ = 0;
};

}  // namespace tavlo::shell
