// The engine's document list and keyword search under load, with 1,000 and then 10,000 documents in one
// notebook: 8 clients on kept-alive connections for 3 s per request kind. Prints requests per second and
// p99 for each, against the floor of the same engine answering its smallest request (the notebook list),
// and the cost as the collection grows (10,000 against 1,000). Verdict: search's p99 at 10,000 documents
// stays within 10 times its p99 at 1,000 (the index, not a scan, answers it), and a page of the list (the
// last one, the dearest) within 3 times; beside them, search's p99 while other clients read the whole list
// or its pages, since the engine answers on one thread.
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
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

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

const char* kWords[] = {"contratto", "fornitura", "fattura", "consegna", "preventivo", "ordine", "cliente",
                        "garanzia", "pagamento", "magazzino", "collaudo", "verbale", "listino", "sconto"};

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("tavlo-engine-load-" + std::to_string(::getpid()));
  for (auto d : {"data", "runtime", "models", "in"}) fs::create_directories(root / d);
  tavlo::platform::ProcessOptions o;
  o.program = TAVLO_ENGINE;
  o.args = {"serve", "--language", "it", "--data", (root / "data").string(), "--runtime", (root / "runtime").string(),
            "--models", (root / "models").string()};
  const std::string token = "bench-token";
  o.env_set["TAVLO_ARCHIVIO_TOKEN"] = token;
  o.in = tavlo::platform::Stdio::Pipe;
  o.out = tavlo::platform::Stdio::Pipe;
  auto child = tavlo::platform::Process::spawn(o);
  if (!child) {
    std::printf("engine: %s\n", child.error().c_str());
    return 1;
  }
  std::string line;
  char buf[256];
  while (line.find('\n') == std::string::npos) {
    pollfd p{child->stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return 1;
    ssize_t n = ::read(child->stdout_fd(), buf, sizeof buf);
    if (n <= 0) return 1;
    line.append(buf, static_cast<std::size_t>(n));
  }
  const int port = json::parse(line.substr(0, line.find('\n')))["port"];
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  Client admin(token);
  admin.request(base + "/api/notebooks");
  const std::string nb = json::parse(admin.body)[0]["id"];

  std::vector<std::pair<int, std::array<Figures, 6>>> rows;
  int have = 0;
  for (int target : {1000, 10000}) {
    // Documents of a few sentences each, added in batches and read by the engine's worker.
    while (have < target) {
      json paths = json::array();
      for (int k = 0; k < 500 && have < target; ++k, ++have) {
        fs::path f = root / "in" / ("doc-" + std::to_string(have) + ".txt");
        std::ofstream(f) << "Documento " << have << ": " << kWords[have % 14] << " e " << kWords[(have / 14) % 14]
                         << " del fornitore numero " << (have % 97) << ".\n";
        paths.push_back(f.string());
      }
      std::string body = json{{"paths", paths}}.dump();
      admin.request(base + "/api/notebooks/" + nb + "/paths", &body);
    }
    for (;;) {
      admin.request(base + "/api/notebooks/" + nb + "/documents");
      json docs = json::parse(admin.body, nullptr, false);
      std::size_t ready = 0;
      for (const auto& d : docs) ready += d["status"] == "ready" || d["status"] == "error";
      if (ready >= static_cast<std::size_t>(target)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::string list = base + "/api/notebooks/" + nb + "/documents";
    const std::string search = base + "/api/search?mode=keyword&q=fornitura%20consegna&notebook_id=" + nb;
    const std::string last_page = list + "?limit=" + std::to_string(kPage) + "&offset=" + std::to_string(target - kPage);
    std::array<Figures, 6> f{load(base + "/api/notebooks", token), load(list, token), load(search, token),
                             load(last_page, token), load(search, token, list), load(search, token, last_page)};
    rows.push_back({target, f});
    std::printf("%5d documents: notebooks (floor) %.0f req/s p99 %.2f ms | document list %.0f req/s p99 %.2f ms | "
                "search %.0f req/s p99 %.2f ms\n",
                target, f[0].rps, f[0].p99_ms, f[1].rps, f[1].p99_ms, f[2].rps, f[2].p99_ms);
    std::printf("      the last page of %d: %.0f req/s p99 %.2f ms\n", kPage, f[3].rps, f[3].p99_ms);
    std::printf("      search beside 4 clients reading the whole list: p99 %.2f ms; beside 4 reading pages: p99 %.2f ms\n",
                f[4].p99_ms, f[5].p99_ms);
    std::printf("      against the floor: list %.2f, page %.2f, search %.2f of its requests per second\n",
                f[1].rps / f[0].rps, f[3].rps / f[0].rps, f[2].rps / f[0].rps);
  }
  const double list_growth = rows[1].second[1].p99_ms / rows[0].second[1].p99_ms;
  const double search_growth = rows[1].second[2].p99_ms / rows[0].second[2].p99_ms;
  std::printf("cost as the collection grows tenfold: list p99 x%.1f, search p99 x%.1f\n", list_growth, search_growth);
  const double page_growth = rows[1].second[3].p99_ms / rows[0].second[3].p99_ms;
  std::printf("last page p99 x%.1f; search p99 beside pages at 10,000 against beside the whole list: %.2f\n", page_growth,
              rows[1].second[5].p99_ms / rows[1].second[4].p99_ms);
  std::printf("search p99 at 10,000 within 10x its p99 at 1,000: %s\n", search_growth <= 10 ? "PASS" : "FAIL");
  std::printf("a page's p99 at 10,000 within 3x its p99 at 1,000: %s\n", page_growth <= 3 ? "PASS" : "FAIL");
  child->close_stdin();
  child->wait();
  fs::remove_all(root);
  return 0;
}
