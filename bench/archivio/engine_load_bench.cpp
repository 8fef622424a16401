// The engine's document list and keyword search under load: two engines side by side, one with 1,000 and
// one with 10,000 documents in a notebook, 8 clients on kept-alive connections for 3 s per measure, in rounds
// that alternate between the two. Figures (p99 at 10,000 against p99 at 1,000, the same request):
//   search for a term that a fixed number of documents hold (20 at both sizes): the index answers it, not
//     a scan, so it stays within 2 times at ten times the data;
//   the list's last page of 500 (limit and offset, the dearest page): within 3 times.
// Beside them, for scale: a term held by a share of every collection (its answer grows with the data), the
// whole list, the floor of each engine (its notebook list), and search beside clients reading the list.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_report.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Client {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};
  curl_slist* headers = nullptr;
  std::string body;
  Client(const std::string& token) {
    headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
      static_cast<std::string*>(u)->append(p, s * n);
      return s * n;
    };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  }
  ~Client() { curl_slist_free_all(headers); }
  long request(const std::string& url, const std::string* post = nullptr) {
    body.clear();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    if (post) {
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, post->c_str());
    } else {
      curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    }
    if (curl_easy_perform(curl.get()) != CURLE_OK) return 0;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
};

struct Figures {
  double rps = 0, p99_ms = 0;
};

// 8 clients for 3 s; the figures are those of the clients that ask `url`. With `beside`, half of the
// clients ask that address instead, to show what its answers cost the others.
Figures load(const std::string& url, const std::string& token, const std::string& beside = "") {
  constexpr int kClients = 8;
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> lat(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      Client c(token);
      const bool other = !beside.empty() && i % 2 == 1;
      while (!stop) {
        auto t0 = std::chrono::steady_clock::now();
        if (c.request(other ? beside : url) != 200) continue;
        if (!other)
          lat[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.rps = all.size() / 3.0;
  f.p99_ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

constexpr int kPage = 500;
constexpr int kRareDocuments = 20;

const char* kWords[] = {"contratto", "fornitura", "fattura", "consegna", "preventivo", "ordine", "cliente",
                        "garanzia", "pagamento", "magazzino", "collaudo", "verbale", "listino", "sconto"};

// One engine with `documents` documents in its notebook, ended and its folder removed when it goes.
class Engine {
 public:
  static std::optional<Engine> start(const fs::path& root, int documents, std::string& error) {
    Engine e;
    e.root_ = root;
    for (auto d : {"data", "runtime", "models", "in"}) fs::create_directories(root / d);
    tavlo::platform::ProcessOptions o;
    o.program = TAVLO_ENGINE;
    o.args = {"serve", "--language", "it", "--data", (root / "data").string(), "--runtime", (root / "runtime").string(),
              "--models", (root / "models").string()};
    o.env_set["TAVLO_ARCHIVIO_TOKEN"] = kToken;
    o.in = tavlo::platform::Stdio::Pipe;
    o.out = tavlo::platform::Stdio::Pipe;
    auto child = tavlo::platform::Process::spawn(o);
    if (!child) {
      error = "engine: " + child.error();
      return std::nullopt;
    }
    e.child_ = std::make_unique<tavlo::platform::Process>(std::move(*child));
    std::string line;
    char buf[256];
    while (line.find('\n') == std::string::npos) {
      pollfd p{e.child_->stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return error = "the engine did not say its port", std::nullopt;
      ssize_t n = ::read(e.child_->stdout_fd(), buf, sizeof buf);
      if (n <= 0) return error = "the engine ended before its port", std::nullopt;
      line.append(buf, static_cast<std::size_t>(n));
    }
    const int port = json::parse(line.substr(0, line.find('\n')))["port"];
    e.base = "http://127.0.0.1:" + std::to_string(port);
    Client admin(kToken);
    admin.request(e.base + "/api/notebooks");
    e.notebook = json::parse(admin.body)[0]["id"];
    // Documents of a few sentences each, added in batches and read by the engine's worker; the first
    // kRareDocuments also hold a word no other document has.
    for (int have = 0; have < documents;) {
      json paths = json::array();
      for (int k = 0; k < 500 && have < documents; ++k, ++have) {
        fs::path f = root / "in" / ("doc-" + std::to_string(have) + ".txt");
        std::ofstream(f) << "Documento " << have << ": " << kWords[have % 14] << " e " << kWords[(have / 14) % 14]
                         << " del fornitore numero " << (have % 97) << (have < kRareDocuments ? ", in zirconio" : "") << ".\n";
        paths.push_back(f.string());
      }
      std::string body = json{{"paths", paths}}.dump();
      admin.request(e.base + "/api/notebooks/" + e.notebook + "/paths", &body);
    }
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(20);;) {
      admin.request(e.base + "/api/notebooks/" + e.notebook + "/documents");
      json docs = json::parse(admin.body, nullptr, false);
      std::size_t ready = 0;
      for (const auto& d : docs) ready += d["status"] == "ready" || d["status"] == "error";
      if (ready >= static_cast<std::size_t>(documents)) break;
      if (std::chrono::steady_clock::now() > give_up) return error = "the engine did not read its documents", std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    e.documents = documents;
    return e;
  }
  Engine() = default;
  Engine(Engine&& o) noexcept
      : base(std::move(o.base)), notebook(std::move(o.notebook)), documents(o.documents),
        root_(std::exchange(o.root_, {})), child_(std::move(o.child_)) {}
  Engine& operator=(Engine&&) = delete;
  ~Engine() {
    if (child_) {
      child_->close_stdin();
      (void)child_->wait();
    }
    if (!root_.empty()) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    }
  }
  std::string list() const { return base + "/api/notebooks/" + notebook + "/documents"; }
  std::string search(const std::string& q) const { return base + "/api/search?mode=keyword&q=" + q + "&notebook_id=" + notebook; }
  std::string last_page() const {
    return list() + "?limit=" + std::to_string(kPage) + "&offset=" + std::to_string(documents - kPage);
  }

  static constexpr const char* kToken = "bench-token";
  std::string base, notebook;
  int documents = 0;

 private:
  fs::path root_;
  std::unique_ptr<tavlo::platform::Process> child_;
};

}  // namespace

int main() {
  tavlo::bench::Report report("archivio_engine_load_bench");
  const fs::path root = fs::temp_directory_path() / ("tavlo-engine-load-" + std::to_string(::getpid()));
  std::string error;
  auto small = Engine::start(root / "small", 1000, error);
  auto large = small ? Engine::start(root / "large", 10000, error) : std::nullopt;
  if (!small || !large) {
    report.failed("the engines", error);
    std::error_code ec;
    fs::remove_all(root, ec);
    return report.finish();
  }
  const std::string token = Engine::kToken;
  struct Pair {
    std::vector<double> at_small, at_large;
  };
  // p99 of one request kind on each engine, in alternating rounds.
  auto measure = [&](auto url) {
    Pair p;
    tavlo::bench::alternate(
        tavlo::bench::rounds(3), [&] { p.at_large.push_back(load(url(*large), token).p99_ms); },
        [&] { p.at_small.push_back(load(url(*small), token).p99_ms); });
    return p;
  };
  const auto rare = measure([](const Engine& e) { return e.search("zirconio"); });
  const auto page = measure([](const Engine& e) { return e.last_page(); });
  report.figure("search p99, a term in 20 documents, 10,000 vs 1,000", "ms", rare.at_large, rare.at_small,
                tavlo::bench::Better::Lower, 2.0);
  report.figure("last page of 500 p99, 10,000 vs 1,000 documents", "ms", page.at_large, page.at_small,
                tavlo::bench::Better::Lower, 3.0);
  // For scale, one round each.
  for (const Engine* e : {&*small, &*large}) {
    const auto floor = load(e->base + "/api/notebooks", token);
    const auto common = load(e->search("fornitura%20consegna"), token);
    const auto whole = load(e->list(), token);
    const auto beside = load(e->search("zirconio"), token, e->list());
    report.note(fmt::format("{:>5} documents: notebooks (floor) {:.0f} req/s p99 {:.2f} ms | common-term search {:.0f} req/s "
                            "p99 {:.2f} ms | whole list {:.0f} req/s p99 {:.2f} ms | rare-term search beside 4 clients reading "
                            "the whole list: p99 {:.2f} ms",
                            e->documents, floor.rps, floor.p99_ms, common.rps, common.p99_ms, whole.rps, whole.p99_ms,
                            beside.p99_ms));
  }
  small.reset();
  large.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  return report.finish();
}
