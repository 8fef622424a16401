// Taking in 10,000 small text documents through POST /api/notebooks/{id}/paths, 100 paths a request and 1 a
// request, each round into a fresh engine, timed from the first request until the list shows every
// document "ready" (read and searchable); against the bare index's own insert rate of the same texts
// (Xapian, the same stemmer, one commit), in alternating rounds. Meanwhile a client reads the list as the
// documents screen does (its pages of 500, every 200 ms where the screen waits 2 s): the p99 of each round.
// Targets: each intake at least 1/5 of the bare rate, and the list's p99 at most 50 ms. Exits 1 on any miss.
//
//   build/bench/archivio/archivio_intake_bench [documents]
#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <xapian.h>

#include "bench_report.hpp"
#include "engine_bench.hpp"

using namespace tavlo::bench;

namespace {

double bare_rate(const std::vector<std::string>& texts, const fs::path& dir) {
  fs::remove_all(dir);
  auto t0 = Clock::now();
  {
    Xapian::WritableDatabase db(dir.string(), Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator tg;
    tg.set_stemmer(Xapian::Stem("italian"));
    tg.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
    for (const auto& t : texts) {
      Xapian::Document d;
      tg.set_document(d);
      tg.index_text(t);
      d.set_data(t);
      db.add_document(d);
    }
    db.commit();
  }
  const double s = ms_since(t0) / 1000.0;
  fs::remove_all(dir);
  return texts.size() / s;
}

struct Intake {
  double rate = 0, list_p99 = 0;
  std::size_t list_requests = 0;
  std::string failure;  // empty when every document became ready
};

Intake take_in(const fs::path& root, const std::vector<fs::path>& files, std::size_t per_request) {
  Intake out;
  fs::remove_all(root / "data");
  auto engine = Engine::start(root);
  if (!engine) {
    out.failure = "the engine did not start";
    return out;
  }
  const std::string nb = engine->notebook();
  std::atomic<bool> stop{false}, all_ready{false};
  std::vector<double> latencies;
  auto t0 = Clock::now();
  Clock::time_point done_at;
  std::thread lister([&] {
    Client c(engine->token);
    while (!stop) {
      std::size_t ready = 0;
      for (std::size_t offset = 0;; offset += 500) {
        auto q0 = Clock::now();
        if (c.request(engine->base + "/api/notebooks/" + nb + "/documents?limit=500&offset=" + std::to_string(offset)) != 200) break;
        latencies.push_back(ms_since(q0));
        auto page = json::parse(c.body, nullptr, false);
        if (!page.is_array()) break;
        for (const auto& d : page) ready += d["status"] == "ready";
        if (page.size() < 500) break;
      }
      if (ready == files.size()) {
        done_at = Clock::now();
        all_ready = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the screen asks every 2 s
    }
  });
  Client c(engine->token);
  for (std::size_t i = 0; i < files.size(); i += per_request) {
    json paths = json::array();
    for (std::size_t k = i; k < std::min(files.size(), i + per_request); ++k) paths.push_back(files[k].string());
    const std::string body = json{{"paths", paths}}.dump();
    if (c.request(engine->base + "/api/notebooks/" + nb + "/paths", &body) != 200) {
      out.failure = "POST paths: " + c.body;
      break;
    }
  }
  auto deadline = Clock::now() + std::chrono::minutes(10);
  while (out.failure.empty() && !all_ready && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  lister.join();
  if (out.failure.empty() && !all_ready) out.failure = "not every document was ready within 10 minutes";
  if (all_ready) out.rate = files.size() / (std::chrono::duration<double>(done_at - t0).count());
  out.list_p99 = percentile(latencies, 0.99);
  out.list_requests = latencies.size();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 10000;
  Report report("archivio_intake_bench");
  Scratch root("tavlo-intake-bench");
  fs::create_directories(root / "in");
  Corpus corpus;
  std::vector<std::string> texts;
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < n; ++i) {
    texts.push_back(corpus.document(40));
    files.push_back(root / "in" / ("nota-" + std::to_string(i) + ".txt"));
    write_file(files.back(), texts.back());
  }
  report.note(fmt::format("{} documents of about 40 words", n));
  for (std::size_t per : {std::size_t{100}, std::size_t{1}}) {
    const std::string what = fmt::format("{} a request: ", per);
    std::vector<double> rate, bare, list;
    std::string failure;
    std::size_t requests = 0;
    alternate(
        rounds(3),
        [&] {
          if (!failure.empty()) return;
          Intake got = take_in(root.path(), files, per);
          if (!got.failure.empty()) failure = got.failure;
          rate.push_back(got.rate);
          list.push_back(got.list_p99);
          requests += got.list_requests;
        },
        [&] { bare.push_back(bare_rate(texts, root / "bare")); });
    if (!failure.empty()) {
      report.failed(what + "intake", failure);
      continue;
    }
    report.note(fmt::format("{}the list was read {} times over the rounds", what, requests));
    report.figure(what + "intake rate vs the bare index's insert rate", "docs/s", rate, bare, Better::Higher, 0.2);
    report.figure(what + "list p99 during the intake, against 50 ms", "ms", list, {50.0}, Better::Lower, 1.0);
  }
  return report.finish();
}
