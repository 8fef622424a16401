// What the engine's benchmarks share: the real engine started as the application starts it, a kept-alive
// HTTP client, and a corpus of small documents in Italian with a long tail of rare words.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "scratch.hpp"

namespace tavlo::bench {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// `p` is a fraction from 0 to 1, not a number out of 100. The vector is taken by value, so sorting
// leaves the caller's samples in their order. No samples give 0.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index is cut to a whole number without interpolation: of 10 values, 0.5 takes index 5, the
  // sixth smallest. For 1.0 it would be 10, one past the end, hence the limit to 9.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * p))];
}

// One curl handle reused for every request, which is what lets the connection stay open. A handle
// must not be used by two threads at once, so each thread needs its own Client.
struct Client {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};
  curl_slist* headers = nullptr;
  std::string body;
  explicit Client(const std::string& token) {
    headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // Goes straight to the host even when the environment names a proxy.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // The plus sign turns the lambda into a plain function pointer, which curl's variadic setopt
    // needs. Returning anything but the size received would make curl abort the transfer.
    auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
      static_cast<std::string*>(u)->append(p, s * n);
      return s * n;
    };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    // curl keeps this address, so the object must stay where it is; the deleted copy constructor
    // also rules out moving it.
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  }
  ~Client() { curl_slist_free_all(headers); }
  Client(const Client&) = delete;
  // Returns the HTTP status, or 0 when the transfer itself failed. `body` then holds this answer
  // only, until the next request clears it.
  long request(const std::string& url, const std::string* post = nullptr) {
    body.clear();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // curl doesn't copy the posted text and measures it up to the first zero byte, so `post` must
    // stay unchanged until the transfer ends. The GET branch sets the method back after an earlier
    // POST on the same handle.
    if (post) curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, post->c_str());
    else curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return 0;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  // Percent-encodes a value for use in a URL: "città" becomes "citt%C3%A0". The buffer belongs to
  // curl and has to go back through curl_free.
  std::string escape(const std::string& s) {
    char* e = curl_easy_escape(curl.get(), s.data(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
  }
};

// The engine, started with its contract's command line; ended (standard input closed) when dropped.
struct Engine {
  platform::Process child;
  std::string token = "bench-token", base;
  fs::path root;

  // Spawns the engine and waits for the first line of its output, a JSON object with the port.
  // Gives nullopt if the spawn fails, the output ends early or no whole port number arrives. The
  // folders made under `root` stay after the engine ends; removing them is up to the caller.
  static std::optional<Engine> start(const fs::path& root, const std::string& language = "it") {
    Engine e;
    e.root = root;
    for (auto d : {"data", "runtime", "models"}) fs::create_directories(root / d);
    platform::ProcessOptions o;
    o.program = TAVLO_ENGINE;
    o.args = {"serve", "--language", language, "--data", (root / "data").string(), "--runtime", (root / "runtime").string(),
              "--models", (root / "models").string()};
    o.env_set["TAVLO_ARCHIVIO_TOKEN"] = e.token;
    // A pipe, because closing it is how the destructor asks the engine to end.
    o.in = platform::Stdio::Pipe;
    o.out = platform::Stdio::Pipe;
    o.err = platform::Stdio::Null;
    auto child = platform::Process::spawn(o);
    if (!child) return std::nullopt;
    // From here `e` owns the process, so each early return below also ends it through the
    // destructor.
    e.child = std::move(*child);
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{e.child.stdout_fd(), POLLIN, 0};
      // Waits at most a second at a time, so that the 60 s deadline is checked even when the
      // engine prints nothing.
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(e.child.stdout_fd(), buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      line.append(buf, static_cast<std::size_t>(n));
    }
    // With exceptions off, bad or partial text gives a discarded value, which the object test
    // below turns away. A missing port reads as null and fails the integer test.
    auto j = json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (!j.is_object() || !j["port"].is_number_integer()) return std::nullopt;
    e.base = "http://127.0.0.1:" + std::to_string(j["port"].get<int>());
    return e;
  }
  Engine() = default;
  // Has to be asked for, since declaring a destructor suppresses the implicit move, and `start`
  // moves the engine into its result.
  Engine(Engine&&) = default;
  ~Engine() {
    if (child.pid() <= 0 || child.reaped()) return;
    child.close_stdin();
    // Up to 20 s to end by itself, then it is killed; the last wait collects the process so that
    // no zombie is left.
    if (!child.wait_for(std::chrono::seconds(20))) {
      child.kill();
      child.wait();
    }
  }
  // The id of the first notebook listed, or an empty string when the request fails or the list is
  // empty.
  std::string notebook() {
    Client c(token);
    c.request(base + "/api/notebooks");
    auto j = json::parse(c.body, nullptr, false);
    return j.is_array() && !j.empty() ? j[0]["id"].get<std::string>() : std::string();
  }
};

// Small documents of an office archive: sentences of common words with inflected forms, in Italian or in
// English, and in each document a few words of a long tail (every document has words no other has).
class Corpus {
 public:
  // The same seed gives the same words and documents with the same standard library. Any language
  // other than "en" falls back to Italian.
  explicit Corpus(unsigned seed = 7, const std::string& language = "it") : rng_(seed) {
    static const char* italian[] = {
        "contratto", "contratti", "fornitura", "forniture", "fattura", "fatture", "consegna", "consegne", "preventivo",
        "preventivi", "ordine", "ordini", "cliente", "clienti", "garanzia", "pagamento", "pagamenti", "magazzino",
        "collaudo", "verbale", "verbali", "listino", "sconto", "manutenzione", "impianto", "impianti", "riunione",
        "scadenza", "rinnovo", "trimestre", "annuale", "mensile", "tecnico", "tecnici", "sede", "ufficio", "uffici",
        "qualità", "attività", "società", "città", "responsabile", "documento", "documenti", "allegato", "richiesta",
        "il", "la", "le", "di", "del", "della", "per", "con", "che", "e", "un", "una", "nel", "alla", "sono", "viene"};
    static const char* english[] = {
        "contract", "contracts", "supply", "supplies", "invoice", "invoices", "delivery", "deliveries", "quote",
        "quotes", "order", "orders", "customer", "customers", "warranty", "payment", "payments", "warehouse",
        "acceptance", "minutes", "report", "reports", "price", "discount", "maintenance", "plant", "plants", "meeting",
        "meetings", "deadline", "renewal", "quarter", "annual", "monthly", "engineer", "engineers", "office", "offices",
        "quality", "activity", "company", "companies", "manager", "document", "documents", "attached", "request",
        "the", "of", "and", "for", "with", "that", "a", "an", "in", "to", "is", "are", "was", "by", "on", "this"};
    if (language == "en") common_.assign(std::begin(english), std::end(english));
    else common_.assign(std::begin(italian), std::end(italian));
    // The long tail: made-up words of 6 to 11 letters, each used by few documents.
    std::uniform_int_distribution<int> len(6, 11), letter(0, 25);
    static const char* syllables[] = {"ma", "ri", "to", "ne", "ca", "lo", "ve", "sa", "pi", "du", "re", "fo", "gi", "ba", "le"};
    std::uniform_int_distribution<int> syl(0, 14);
    // Syllables have two letters, so a drawn length of 7 gives four of them, 8 letters, and the
    // closing letter makes 9. Repeats aren't filtered out.
    for (int i = 0; i < 30000; ++i) {
      std::string w;
      int n = len(rng_);
      while (static_cast<int>(w.size()) < n) w += syllables[syl(rng_)];
      w += static_cast<char>('a' + letter(rng_));
      rare_.push_back(w);
    }
  }
  // A document of about `words` words; the rare words it holds are appended to `rare`.
  std::string document(int words, std::vector<std::string>* rare = nullptr) {
    std::string out;
    // Favours the front of the common list: index 0 comes up 8% of the time and each next one 0.92
    // times as often as the one before.
    std::geometric_distribution<int> zipf(0.08);
    std::uniform_int_distribution<std::size_t> tail(0, rare_.size() - 1);
    for (int i = 0; i < words; ++i) {
      std::string w;
      // One word in twelve is rare, at positions 5, 17, 29 and so on: 40 words hold three, and
      // fewer than 6 hold none.
      if (i % 12 == 5) {
        w = rare_[tail(rng_)];
        if (rare) rare->push_back(w);
      } else {
        // The geometric draw has no upper bound, so anything past the end becomes the last word.
        w = common_[std::min<std::size_t>(common_.size() - 1, static_cast<std::size_t>(zipf(rng_)))];
      }
      // A full stop goes before words 15, 30 and so on, which makes sentences of 15 words.
      out += (out.empty() ? "" : i % 15 == 0 ? ". " : " ") + w;
    }
    return out + ".";
  }

 private:
  // Each document advances this generator, so its text depends on how many were made before it and
  // how long they were.
  std::mt19937 rng_;
  std::vector<std::string> common_, rare_;
};

// The temporary stream closes at the end of the statement, so the bytes have left its buffer when
// the function returns. A file already there is replaced.
inline void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace tavlo::bench
