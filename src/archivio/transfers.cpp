/*
 * Runs HTTP transfers on one background thread. `perform` hands a shared `Exchange` and a delivery
 * to the `Loop`, which queues them under a mutex and wakes the thread; the thread adds the handle,
 * drives curl and delivers the result code to the waiting coroutine. While it runs, only that
 * thread works on `active_` and the transfers; other threads queue an operation or call
 * `curl_multi_wakeup`, which curl allows from any thread. An exchange's options and callbacks must
 * be set before `perform`.
 */
#include "archivio/transfers.hpp"

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/await.hpp"
#include "platform/extra_ca.hpp"

namespace tavlo::archivio {
namespace {

size_t body_piece(char* p, size_t s, size_t n, void* u) {
  auto* x = static_cast<Exchange*>(u);
  const size_t len = s * n;
  if (x->keep_going && !x->keep_going()) return CURL_WRITEFUNC_ERROR;
  if (x->on_body && !x->on_body(std::string_view(p, len))) return CURL_WRITEFUNC_ERROR;
  return len;
}

int now_and_then(void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(u);
  return x->keep_going && !x->keep_going() ? 1 : 0;
}

// The loop: one thread that only multiplexes transfers (it never waits on any one of them). Requests to
// add or drop a transfer are queued and the loop is woken.
class Loop {
 public:
  static Loop& instance() {
    static Loop loop;
    return loop;
  }

  void add(std::shared_ptr<Exchange> x, platform::Deliver<CURLcode> done) {
    queue([x = std::move(x), done = std::move(done)](Loop& l) mutable {
      CURL* e = x->easy();
      if (curl_multi_add_handle(l.multi_, e) != CURLM_OK) {
        // Delivered at once, or the coroutine would wait until its deadline for a transfer that
        // never began.
        done(CURLE_FAILED_INIT);
        return;
      }
      l.active_[e] = Job{std::move(x), std::move(done)};
    });
  }
  void drop(const std::shared_ptr<Exchange>& x) {
    // Operations run in the order queued, so the add has already run. If the transfer ended
    // meanwhile, its entry is gone and nothing happens; otherwise it is removed and the loop
    // delivers no result for it.
    queue([e = x->easy()](Loop& l) {
      if (auto it = l.active_.find(e); it != l.active_.end()) {
        curl_multi_remove_handle(l.multi_, e);
        l.active_.erase(it);
      }
    });
  }
  void wake() { curl_multi_wakeup(multi_); }
  std::size_t running() {
    std::lock_guard lock(mu_);
    return count_;
  }

  ~Loop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    // Handles leave the multi handle before `clear` can free them, and the multi handle goes last,
    // the order curl asks for.
    for (auto& [e, job] : active_) curl_multi_remove_handle(multi_, e);
    active_.clear();
    curl_multi_cleanup(multi_);
  }

 private:
  struct Job {
    std::shared_ptr<Exchange> exchange;
    platform::Deliver<CURLcode> done;
  };

  Loop() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "archivio-http");
      run();
    });
  }

  void queue(std::function<void(Loop&)> op) {
    {
      std::lock_guard lock(mu_);
      ops_.push_back(std::move(op));
    }
    // A wake sent before the thread reaches `curl_multi_poll` makes that poll return at once, so
    // the operation is not left waiting.
    curl_multi_wakeup(multi_);
  }

  void run() {
    for (;;) {
      std::deque<std::function<void(Loop&)>> ops;
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
        ops.swap(ops_);
      }
      for (auto& op : ops) op(*this);
      int still = 0;
      curl_multi_perform(multi_, &still);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = active_.find(m->easy_handle);
        if (it == active_.end()) continue;
        // Copied now, since curl's message is not valid once the handle is removed. The job is
        // moved out of the map so its exchange outlives that removal.
        const CURLcode rc = m->data.result;
        Job job = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_, job.exchange->easy());
        job.done(rc);
      }
      {
        std::lock_guard lock(mu_);
        count_ = active_.size();
      }
      // Sleeps until a socket, a curl timer or a wake, one second at most; that limit lets
      // `keep_going` be asked even when a transfer is silent.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  bool stop_ = false;
  std::size_t count_ = 0;
  std::deque<std::function<void(Loop&)>> ops_;
  std::map<CURL*, Job> active_;  // the loop's thread only
};

}  // namespace

Exchange::Exchange() : easy_(curl_easy_init()) {
  if (!easy_) return;
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &body_piece);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &now_and_then);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // The progress callback is off by default; 0 turns it on, and without it `keep_going` would be
  // asked only when data arrives.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
}

Exchange::~Exchange() {
  // The handle goes first because it still points at the header list.
  if (easy_) curl_easy_cleanup(easy_);
  if (headers_) curl_slist_free_all(headers_);
}

void Exchange::header(const std::string& line) {
  headers_ = curl_slist_append(headers_, line.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void Exchange::body(std::string text) {
  body_ = std::move(text);
  // curl keeps the pointer, not a copy, so `body_` must hold the text; the explicit size lets it
  // contain NUL bytes.
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
}

void Exchange::address(std::shared_ptr<CURLU> url) {
  url_ = std::move(url);
  curl_easy_setopt(easy_, CURLOPT_CURLU, url_.get());
}

std::string Exchange::why(CURLcode rc) const { return error_[0] ? std::string(error_) : curl_easy_strerror(rc); }

long Exchange::status() const {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

boost::asio::awaitable<std::optional<CURLcode>> perform(std::shared_ptr<Exchange> exchange,
                                                        std::chrono::steady_clock::duration deadline) {
  if (!exchange->easy()) co_return CURLE_FAILED_INIT;
  platform::StartDelivery<CURLcode> start = [exchange](platform::Deliver<CURLcode> done) -> std::function<void()> {
    Loop::instance().add(exchange, std::move(done));
    // The drop is only queued, so callbacks may still run for a moment after the coroutine goes
    // on; what they capture must stay valid as long as the exchange.
    return [exchange] { Loop::instance().drop(exchange); };
  };
  co_return co_await platform::await_delivery<CURLcode>(std::move(start), deadline);
}

std::expected<void, std::string> release_options(Exchange& x, const std::string& url, std::chrono::seconds stall) {
  CURL* c = x.easy();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A transfer that stalls ends: the release server sends steadily or not at all.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // With the limit of 1 byte a second, a `stall` of 60 ends a transfer after 60 seconds without
  // data; 0 would turn the check off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  return platform::trust_extra_ca(c);
}

void wake_transfers() { Loop::instance().wake(); }

std::size_t transfers_running() { return Loop::instance().running(); }

}  // namespace tavlo::archivio
