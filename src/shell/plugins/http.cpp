// HTTP for the interface, on libcurl: TLS with the system's certificate store, HTTP/2, the proxy of
// the environment (HTTPS_PROXY, NO_PROXY). Bodies travel as raw bytes in both directions.
//
// Wire format (resource ids are numbers):
//   fetch            raw body = the request body; header x-request = percent-encoded JSON
//                    {method, url, headers: [[name, value], ...], connectTimeout?, maxRedirections?}
//                    (or a JSON body with the same keys and no request body)       -> rid
//   fetch_send       {rid} -> {status, statusText, headers: [[name, value], ...], url, rid}
//   fetch_read_body  {rid} -> raw bytes: the next part of the body; empty at the end
//                    {rid, stream: true} -> one streamed raw reply with the whole rest of the body
//   fetch_cancel     {rid} -> null; fetch_cancel_body {rid} -> null
//   resources|close  {rid} ends the transfer and frees it
#include <curl/curl.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/await.hpp"
#include "platform/extra_ca.hpp"
#include "platform/glib_loop.hpp"
#include "shell/capabilities.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/curl_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// Body bytes held for the page before the transfer pauses; one read hands over at most this much.
constexpr std::size_t kBufferLimit = 16u << 20;
constexpr std::size_t kReadLimit = 8u << 20;

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  Bytes request_body;
  std::string url;
  char errbuf[CURL_ERROR_SIZE] = {0};
  bool follow = true;

  std::mutex mu;
  bool head_ready = false, done = false, paused = false, cancelled = false, unpause_queued = false;
  // A streamed body: a waiting read gets what one round of libcurl received, not each piece of it.
  bool coalesce = false;
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> response_headers;
  bool has_location = false;
  std::string error;
  std::deque<Bytes> chunks;
  std::vector<Bytes> spare;  // written blocks handed back, filled again before any fresh memory
  std::size_t buffered = 0;
  std::size_t received = 0;  // body bytes so far
  Responder pending_send, pending_read;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

json head_json(Transfer& t, std::uint64_t rid) {
  json h = json::array();
  for (const auto& [k, v] : t.response_headers) h.push_back({k, v});
  char* eff = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &eff);
  return {{"status", t.status}, {"statusText", t.status_text}, {"headers", std::move(h)},
          {"url", eff ? std::string(eff) : t.url}, {"rid", rid}};
}

// Body bytes are kept in blocks that grow with the transfer (libcurl hands over 16 KiB pieces at a
// time), so a large body is copied once on its way in and handed on block by block without copying.
constexpr std::size_t kBlockMin = 64u << 10;
constexpr std::size_t kBlockMax = 2u << 20;

// Written blocks kept for reuse: enough to refill the whole buffer limit.
constexpr std::size_t kSpareLimit = kBufferLimit / kBlockMax + 2;

void append_body(Transfer& t, const char* data, std::size_t len) {
  if (t.chunks.empty() || t.chunks.back().capacity() - t.chunks.back().size() < len) {
    Bytes block;
    if (!t.spare.empty() && t.spare.back().capacity() >= len) {
      block = std::move(t.spare.back());
      t.spare.pop_back();
    } else {
      block.reserve(std::max(len, std::clamp(t.received, kBlockMin, kBlockMax)));
    }
    t.chunks.push_back(std::move(block));
  }
  auto* p = reinterpret_cast<const std::uint8_t*>(data);
  t.chunks.back().insert(t.chunks.back().end(), p, p + len);
  t.buffered += len;
  t.received += len;
}

// Takes what is buffered (at most kReadLimit, whole blocks) under the lock: a block that is large
// enough goes as it is; small ones are joined.
Bytes take_chunks(Transfer& t) {
  if (t.chunks.size() == 1 || t.chunks.front().size() >= kBlockMin) {
    Bytes b = std::move(t.chunks.front());
    t.chunks.pop_front();
    t.buffered -= b.size();
    return b;
  }
  Bytes out;
  std::size_t n = 0;
  for (const auto& c : t.chunks) {
    if (n > 0 && (n + c.size() > kReadLimit || c.size() >= kBlockMin)) break;
    n += c.size();
  }
  out.reserve(n);
  while (!t.chunks.empty() && out.size() + t.chunks.front().size() <= n) {
    auto& c = t.chunks.front();
    out.insert(out.end(), c.begin(), c.end());
    t.chunks.pop_front();
  }
  t.buffered -= out.size();
  return out;
}

class Client {
 public:
  static Client& instance() {
    static Client c;
    return c;
  }

  void start(std::shared_ptr<Transfer> t) { queue([t](Client& c) { c.add(t); }); }
  // Another set's transfer (curl_loop.hpp): `done` runs on this loop once it has ended.
  std::uint64_t start_plain(CURL* easy, std::function<void(CURLcode)> done) {
    const std::uint64_t id = next_plain_.fetch_add(1) + 1;
    queue([easy, id, done = std::move(done)](Client& c) mutable {
      c.plain_[easy] = Plain{id, std::move(done)};
      curl_multi_add_handle(c.multi_, easy);
    });
    return id;
  }
  void cancel_plain(std::uint64_t id) {
    queue([id](Client& c) {
      for (auto it = c.plain_.begin(); it != c.plain_.end(); ++it) {
        if (it->second.id != id) continue;
        auto done = std::move(it->second.done);
        CURL* easy = it->first;
        c.plain_.erase(it);
        curl_multi_remove_handle(c.multi_, easy);
        done(CURLE_ABORTED_BY_CALLBACK);
        return;
      }
    });
  }
  void cancel(std::shared_ptr<Transfer> t) { queue([t](Client& c) { c.remove(t, "Request cancelled"); }); }
  void unpause(std::shared_ptr<Transfer> t) {
    queue([t](Client&) {
      {
        std::lock_guard lock(t->mu);
        t->unpause_queued = false;
        if (!t->paused || t->done) return;
        t->paused = false;
      }
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
    });
  }

  ~Client() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (auto& [e, t] : active_) curl_multi_remove_handle(multi_, e);
    active_.clear();
    for (auto& [e, p] : plain_) curl_multi_remove_handle(multi_, e);
    plain_.clear();
    curl_multi_cleanup(multi_);
  }

 private:
  Client() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    thread_ = std::thread([this] { run(); });
  }

  void queue(std::function<void(Client&)> fn) {
    {
      std::lock_guard lock(mu_);
      ops_.push_back(std::move(fn));
    }
    curl_multi_wakeup(multi_);
  }

  void add(const std::shared_ptr<Transfer>& t) {
    {
      std::lock_guard lock(t->mu);
      if (t->cancelled || t->done) return;
    }
    active_[t->easy] = t;
    curl_multi_add_handle(multi_, t->easy);
  }

  void remove(const std::shared_ptr<Transfer>& t, const std::string& why) {
    if (active_.erase(t->easy)) curl_multi_remove_handle(multi_, t->easy);
    finish(*t, why);
  }

  static void finish(Transfer& t, std::string error) {
    Responder send, read;
    {
      std::lock_guard lock(t.mu);
      if (t.done) return;
      t.done = true;
      t.error = std::move(error);
      if (!t.head_ready && t.error.empty()) {
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
        t.head_ready = true;
      }
      send = std::move(t.pending_send);
      t.pending_send = nullptr;
      if (t.chunks.empty()) {
        read = std::move(t.pending_read);
        t.pending_read = nullptr;
      }
    }
    if (!read) flush(t);
    // A waiting fetch_send learns the head (or the failure); a waiting read learns the end.
    if (send) {
      if (!t.error.empty()) send(Reply::fail(t.error));
      else send(Reply::ok(json{{"__head", true}}));
    }
    if (read) read(t.error.empty() ? Reply::raw({}) : Reply::fail(t.error));
  }

  // Hands what a round received to a waiting read of a streamed body.
  static void flush(Transfer& t) {
    Responder read;
    Bytes out;
    {
      std::lock_guard lock(t.mu);
      if (!t.pending_read || t.chunks.empty()) return;
      read = std::move(t.pending_read);
      t.pending_read = nullptr;
      out = take_chunks(t);
    }
    read(Reply::raw(std::move(out)));
  }

  void run() {
    for (;;) {
      std::deque<std::function<void(Client&)>> ops;
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
        ops.swap(ops_);
      }
      for (auto& op : ops) op(*this);
      int running = 0;
      curl_multi_perform(multi_, &running);
      for (auto& [e, t] : active_)
        if (t->coalesce) flush(*t);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        if (auto p = plain_.find(m->easy_handle); p != plain_.end()) {
          auto done = std::move(p->second.done);
          plain_.erase(p);
          curl_multi_remove_handle(multi_, m->easy_handle);
          done(m->data.result);
          continue;
        }
        auto it = active_.find(m->easy_handle);
        if (it == active_.end()) continue;
        auto t = it->second;
        CURLcode rc = m->data.result;
        active_.erase(it);
        curl_multi_remove_handle(multi_, t->easy);
        std::string err;
        if (rc != CURLE_OK) err = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc));
        finish(*t, err);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  bool stop_ = false;
  std::deque<std::function<void(Client&)>> ops_;
  std::map<CURL*, std::shared_ptr<Transfer>> active_;
  struct Plain {
    std::uint64_t id = 0;
    std::function<void(CURLcode)> done;
  };
  std::map<CURL*, Plain> plain_;
  std::atomic<std::uint64_t> next_plain_{0};
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Responder send;
  {
    std::lock_guard lock(t->mu);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim answer) starts over.
      t->response_headers.clear();
      t->has_location = false;
      auto sp1 = line.find(' ');
      auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
      t->status_text = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    } else if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      bool interim = code < 200;
      bool redirect = t->follow && t->has_location && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
      if (!interim && !redirect && !t->head_ready) {
        t->status = code;
        t->head_ready = true;
        send = std::move(t->pending_send);
        t->pending_send = nullptr;
      }
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      if (base::iequals_ascii(name, "location")) t->has_location = true;
      t->response_headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (send) send(Reply::ok(json{{"__head", true}}));
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  Responder read, send;
  Bytes out;
  {
    std::lock_guard lock(t->mu);
    if (t->cancelled) return 0;  // ends the transfer
    if (!t->head_ready) {
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
      t->head_ready = true;
      send = std::move(t->pending_send);
      t->pending_send = nullptr;
    }
    if (t->buffered >= kBufferLimit && (!t->pending_read || t->coalesce)) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    append_body(*t, data, len);
    if (t->pending_read && !t->coalesce) {
      read = std::move(t->pending_read);
      t->pending_read = nullptr;
      out = take_chunks(*t);
    }
  }
  if (send) send(Reply::ok(json{{"__head", true}}));
  if (read) read(Reply::raw(std::move(out)));
  return len;
}

// How long a request waits for the desktop's proxy answer (the resolver may fetch and run a PAC script);
// past it the request goes direct, as after a failed lookup.
std::atomic<std::chrono::steady_clock::duration::rep> proxy_deadline_ticks{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(10)).count()};

// The desktop's proxy for an address when the environment names none (curl reads HTTPS_PROXY,
// HTTP_PROXY, ALL_PROXY and NO_PROXY itself): GLib's resolver follows the desktop's settings. The
// lookup runs on the GLib loop and is awaited without holding a thread.
boost::asio::awaitable<std::optional<std::string>> desktop_proxy(std::string url) {
  for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    if (const char* e = std::getenv(v); e && *e) co_return std::nullopt;
  using Answer = std::optional<std::string>;
  auto cancel = platform::make_cancellable();
  platform::StartDelivery<Answer> start = [url = std::move(url), cancel](platform::Deliver<Answer> deliver) {
    platform::on_glib_loop([url, cancel, deliver] {
      GProxyResolver* resolver = g_proxy_resolver_get_default();
      if (!resolver) return void(deliver(std::nullopt));
      auto done = [](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<platform::Deliver<Answer>> deliver(static_cast<platform::Deliver<Answer>*>(user));
        GError* err = nullptr;
        gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &err);
        g_clear_error(&err);
        Answer out;
        if (proxies && proxies[0] && std::string_view(proxies[0]) != "direct://") out = std::string(proxies[0]);
        g_strfreev(proxies);
        (*deliver)(std::move(out));
      };
      g_proxy_resolver_lookup_async(resolver, url.c_str(), cancel.get(), done, new platform::Deliver<Answer>(deliver));
    });
    return std::function<void()>([cancel] { platform::cancel_on_glib_loop(cancel); });
  };
  const auto deadline = std::chrono::steady_clock::duration(proxy_deadline_ticks.load());
  auto answer = co_await platform::await_delivery<Answer>(std::move(start), deadline);
  co_return answer ? std::move(*answer) : std::nullopt;
}

bool valid_header_name(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' || c == '"') return false;
  return true;
}

bool valid_header_value(const std::string& s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::expected<std::shared_ptr<Transfer>, std::string> make_transfer(const json& d, Bytes body,
                                                                   const std::optional<std::string>& proxy) {
  auto url = arg_string("fetch", d, "url");
  if (!url) return std::unexpected(url.error());
  if (auto s = check_url_scope("http", "fetch", *url); !s) return std::unexpected(s.error());
  std::string method = d.value("method", std::string("GET"));
  for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!valid_header_name(method)) return std::unexpected(fmt::format("fetch: invalid method {}", method));

  auto t = std::make_shared<Transfer>();
  t->url = *url;
  t->request_body = std::move(body);
  t->easy = curl_easy_init();
  if (!t->easy) return std::unexpected(std::string("fetch: could not create the request"));
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may only go to https, so it never leaves the scope that the address passed.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  long max_redirs = d.contains("maxRedirections") && d["maxRedirections"].is_number_integer()
                        ? d["maxRedirections"].get<long>() : 20;
  t->follow = max_redirs > 0;
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follow ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirs);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (proxy) curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
  if (auto ct = opt_number(d, "connectTimeout"))
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*ct));
  if (auto trusted = platform::trust_extra_ca(e); !trusted) return std::unexpected("fetch: " + trusted.error());
  // The headers as the page gave them; curl's own Accept and Expect are dropped unless the page sets them.
  bool has_accept = false;
  std::vector<std::pair<std::string, std::string>> given;
  if (auto h = d.find("headers"); h != d.end() && !h->is_null()) {
    if (h->is_object()) {
      for (const auto& [k, v] : h->items()) {
        if (!v.is_string()) return std::unexpected(fmt::format("fetch: the header {} must be text", k));
        given.emplace_back(k, v.get<std::string>());
      }
    } else if (h->is_array()) {
      for (const auto& pair : *h) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          return std::unexpected(std::string("fetch: headers must be [name, value] pairs"));
        given.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    } else {
      return std::unexpected(std::string("fetch: headers must be [name, value] pairs"));
    }
  }
  for (const auto& [name, value] : given) {
    if (!valid_header_name(name) || !valid_header_value(value))
      return std::unexpected(fmt::format("fetch: invalid header {}", name));
    if (base::iequals_ascii(name, "accept")) has_accept = true;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  if (!has_accept) t->headers = curl_slist_append(t->headers, "Accept: */*");
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  bool has_body = !t->request_body.empty();
  if (method == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (has_body || method == "POST" || method == "PUT" || method == "PATCH") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    }
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return t;
}

std::expected<std::shared_ptr<Transfer>, std::string> transfer_of(const Request& req, std::string_view command,
                                                                   std::uint64_t* rid_out = nullptr) {
  auto rid = arg_u64(command, args_of(req), "rid");
  if (!rid) return std::unexpected(rid.error());
  auto t = Resources::instance().get<Transfer>(req.window, *rid);
  if (!t) return std::unexpected(fmt::format("{}: no request with the resource id {}", command, *rid));
  if (rid_out) *rid_out = *rid;
  return t;
}

void cancel_transfer(const std::shared_ptr<Transfer>& t) {
  {
    std::lock_guard lock(t->mu);
    t->cancelled = true;
  }
  Client::instance().cancel(t);
}

// The rest of a transfer's body as one streamed reply: each pull takes what is buffered or waits
// for the next bytes, and resumes a paused transfer the way a read does.
class BodySource : public ReplySource {
 public:
  explicit BodySource(std::shared_ptr<Transfer> t) : t_(std::move(t)) {}

  void pull(Deliver deliver) override {
    auto tr = t_;
    std::unique_lock lock(tr->mu);
    if (!tr->chunks.empty()) {
      Bytes out = take_chunks(*tr);
      bool resume = tr->paused && !tr->unpause_queued && tr->buffered < kBufferLimit / 2;
      if (resume) tr->unpause_queued = true;
      lock.unlock();
      if (resume) Client::instance().unpause(tr);
      return deliver({std::move(out), false, {}});
    }
    if (tr->done) {
      std::string err = tr->error;
      lock.unlock();
      return deliver({{}, true, std::move(err)});
    }
    if (tr->pending_read) {
      lock.unlock();
      return deliver({{}, true, "fetch_read_body: a read is already waiting"});
    }
    tr->pending_read = [deliver = std::move(deliver)](Reply r) {
      if (r.kind == Reply::Kind::Error) return deliver({{}, true, std::move(r.error)});
      bool end = r.bytes.empty();
      deliver({std::move(r.bytes), end, {}});
    };
    bool resume = tr->paused && !tr->unpause_queued;
    if (resume) tr->unpause_queued = true;
    lock.unlock();
    if (resume) Client::instance().unpause(tr);
  }

  void cancel() override {
    {
      // Marked cancelled in the same step as the buffer is dropped: a write from the transfer's thread
      // in between would otherwise be kept until the transfer is released.
      std::lock_guard lock(t_->mu);
      t_->cancelled = true;
      t_->pending_read = nullptr;
      t_->chunks.clear();
      t_->spare.clear();
      t_->buffered = 0;
    }
    cancel_transfer(t_);
  }

  void recycle(Bytes b) override {
    if (b.capacity() < kBlockMin) return;
    b.clear();
    std::lock_guard lock(t_->mu);
    if (!t_->done && t_->spare.size() < kSpareLimit) t_->spare.push_back(std::move(b));
  }

 private:
  std::shared_ptr<Transfer> t_;
};

class HttpSet : public TableSet {
 public:
  HttpSet() : TableSet("http") {
    // The body is copied once out of the request; the rest runs on the runtime, where the question of
    // the desktop's proxy is awaited without holding a thread.
    on_async("fetch", [](App& app, const Request& req, Responder respond) {
      json d;
      Bytes body;
      if (req.is_raw()) {
        const std::string* h = req.header("x-request");
        if (!h) return respond(Reply::fail("fetch: missing header x-request"));
        d = json::parse(percent_decode(*h), nullptr, false);
        body = *req.raw_body();
      } else {
        d = args_of(req);
        if (d.contains("clientConfig") && d["clientConfig"].is_object()) d = d["clientConfig"];
        if (auto b = d.find("body"); b != d.end() && b->is_string()) {
          const auto& s = b->get_ref<const std::string&>();
          body.assign(s.begin(), s.end());
        }
      }
      if (!d.is_object()) return respond(Reply::fail("fetch: invalid request description"));
      auto start = [](json d, Bytes body, std::string window, Responder respond) -> boost::asio::awaitable<void> {
        std::optional<std::string> proxy;
        if (auto u = d.find("url"); u != d.end() && u->is_string()) proxy = co_await desktop_proxy(u->get<std::string>());
        auto t = make_transfer(d, std::move(body), proxy);
        if (!t) {
          respond(Reply::fail(t.error()));
          co_return;
        }
        std::weak_ptr<Transfer> weak = *t;
        std::uint64_t rid = Resources::instance().add_typed(window, *t, [weak] {
          if (auto s = weak.lock()) cancel_transfer(s);
        });
        Client::instance().start(*t);
        respond(Reply::ok(rid));
      };
      boost::asio::co_spawn(app.runtime(), start(std::move(d), std::move(body), req.window, respond),
                            [respond](std::exception_ptr e) {
                              if (e) respond(Reply::fail("fetch: the request could not be prepared"));
                            });
    });
    on_async("fetch_send", [](App&, const Request& req, Responder respond) {
      std::uint64_t rid = 0;
      auto t = transfer_of(req, "fetch_send", &rid);
      if (!t) return respond(Reply::fail(t.error()));
      auto tr = *t;
      // The reply carries the head, read when the head is complete.
      Responder with_head = [tr, rid, respond](Reply r) {
        if (r.kind == Reply::Kind::Error) return respond(std::move(r));
        json head;
        {
          std::lock_guard lock(tr->mu);
          head = head_json(*tr, rid);
        }
        respond(Reply::ok(std::move(head)));
      };
      std::unique_lock lock(tr->mu);
      if (tr->head_ready) {
        lock.unlock();
        return with_head(Reply::ok(nullptr));
      }
      if (tr->done) {
        std::string err = tr->error.empty() ? std::string("Request cancelled") : tr->error;
        lock.unlock();
        return respond(Reply::fail(err));
      }
      if (tr->pending_send) {
        lock.unlock();
        return respond(Reply::fail("fetch_send: the request is already being sent"));
      }
      tr->pending_send = std::move(with_head);
    });
    on_async("fetch_read_body", [](App&, const Request& req, Responder respond) {
      auto t = transfer_of(req, "fetch_read_body");
      if (!t) return respond(Reply::fail(t.error()));
      auto tr = *t;
      if (auto m = args_of(req).find("stream"); m != args_of(req).end() && m->is_boolean() && m->get<bool>()) {
        {
          std::lock_guard lock(tr->mu);
          if (tr->pending_read) return respond(Reply::fail("fetch_read_body: a read is already waiting"));
          tr->coalesce = true;
        }
        return respond(Reply::stream(std::make_shared<BodySource>(tr)));
      }
      std::unique_lock lock(tr->mu);
      if (!tr->chunks.empty()) {
        Bytes out = take_chunks(*tr);
        bool resume = tr->paused && !tr->unpause_queued && tr->buffered < kBufferLimit / 2;
        if (resume) tr->unpause_queued = true;
        lock.unlock();
        if (resume) Client::instance().unpause(tr);
        return respond(Reply::raw(std::move(out)));
      }
      if (tr->done) {
        std::string err = tr->error;
        lock.unlock();
        return respond(err.empty() ? Reply::raw({}) : Reply::fail(err));
      }
      if (tr->pending_read) {
        lock.unlock();
        return respond(Reply::fail("fetch_read_body: a read is already waiting"));
      }
      tr->pending_read = std::move(respond);
      bool resume = tr->paused && !tr->unpause_queued;
      if (resume) tr->unpause_queued = true;
      lock.unlock();
      if (resume) Client::instance().unpause(tr);
    });
    auto cancel = [](std::string command) {
      return [command](App&, const Request& req) -> std::expected<Reply, std::string> {
        auto t = transfer_of(req, command);
        if (!t) return std::unexpected(t.error());
        cancel_transfer(*t);
        return ok();
      };
    };
    on("fetch_cancel", cancel("fetch_cancel"));
    on("fetch_cancel_body", cancel("fetch_cancel_body"));
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_http_set() { return std::make_unique<HttpSet>(); }

std::uint64_t curl_loop_start(CURL* easy, std::function<void(CURLcode)> done) {
  return Client::instance().start_plain(easy, std::move(done));
}
void curl_loop_cancel(std::uint64_t transfer) { Client::instance().cancel_plain(transfer); }

void set_desktop_proxy_deadline(std::chrono::steady_clock::duration deadline) {
  proxy_deadline_ticks.store(deadline.count());
}

std::optional<HttpBodyState> http_body_state(const std::string& window, std::uint64_t rid) {
  auto t = Resources::instance().get<Transfer>(window, rid);
  if (!t) return std::nullopt;
  std::lock_guard lock(t->mu);
  return HttpBodyState{t->buffered, t->paused, t->done};
}

}  // namespace tavlo::shell::plugins
