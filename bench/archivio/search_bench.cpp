// Search as the documents screen does it, at 10,000 small documents: first what users expect (every prefix
// of 3 letters or more of a rare word finds its document, inflected forms find each other, a quoted phrase
// holds, accents do not matter), then the time of a query through GET /api/search against the same query
// on a bare Xapian index of the same texts (the same stemmer and parser flags), in alternating rounds.
// Verdict: every expectation holds; p99 through HTTP at most 20 ms and at most 3 times the bare index's.
// Exits 1 on any miss.
//
//   build/bench/archivio/archivio_search_bench [documents]
#include <set>

#include <xapian.h>

#include "engine_bench.hpp"

using namespace tavlo::bench;

namespace {

std::string fold_ascii(const std::string& s) {  // the corpus's accents are those of à, è, ì, ò, ù
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xC3 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[++i]);
      out += d == 0xA0 ? 'a' : d == 0xA8 || d == 0xA9 ? 'e' : d == 0xAC ? 'i' : d == 0xB2 ? 'o' : d == 0xB9 ? 'u' : '?';
    } else {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 10000;
  fs::path root = fs::temp_directory_path() / ("tavlo-search-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "in");
  Corpus corpus;
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> rare(n);
  for (std::size_t i = 0; i < n; ++i) texts.push_back(corpus.document(40, &rare[i]));
  // A few documents with known words: the inflections, a phrase, an accent.
  texts[17] = "La perizia sulla caldaia condominiale: qualità dei raccordi verificata dall'idraulico.";
  texts[42] = "Archivio delle bollette e dei solleciti inviati.";
  auto engine = Engine::start(root);
  if (!engine) {
    std::printf("the engine did not start\n");
    return 1;
  }
  const std::string nb = engine->notebook();
  Client c(engine->token);
  std::vector<std::string> ids(n);
  for (std::size_t i = 0; i < n; i += 100) {
    json paths = json::array();
    for (std::size_t k = i; k < std::min(n, i + 100); ++k) {
      auto f = root / "in" / ("doc-" + std::to_string(k) + ".txt");
      write_file(f, texts[k]);
      paths.push_back(f.string());
    }
    const std::string body = json{{"paths", paths}}.dump();
    c.request(engine->base + "/api/notebooks/" + nb + "/paths", &body);
    auto got = json::parse(c.body, nullptr, false);
    for (std::size_t k = 0; k < got.size(); ++k) ids[i + k] = got[k]["document"]["id"];
  }
  for (auto deadline = Clock::now() + std::chrono::minutes(10); Clock::now() < deadline;) {
    c.request(engine->base + "/api/notebooks/" + nb + "/documents?limit=1&offset=" + std::to_string(n - 1));
    std::size_t ready = 0;
    for (std::size_t offset = 0; offset < n; offset += 1000) {
      c.request(engine->base + "/api/notebooks/" + nb + "/documents?limit=1000&offset=" + std::to_string(offset));
      for (const auto& d : json::parse(c.body, nullptr, false)) ready += d["status"] == "ready";
    }
    if (ready == n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  auto search = [&](const std::string& q) {
    std::set<std::string> out;
    c.request(engine->base + "/api/search?mode=keyword&notebook_id=" + nb + "&q=" + c.escape(q));
    for (const auto& h : json::parse(c.body, nullptr, false)) out.insert(h["chunk"]["document_id"].get<std::string>());
    return out;
  };
  bool ok = true;
  // What users expect.
  std::size_t prefixes = 0, missed = 0;
  for (std::size_t i = 0; i < n; i += n / 40) {
    for (const auto& w : rare[i]) {
      // Among the best 20 a prefix shared by many documents need not rank this one: the prefix is typed
      // after another rare word of the same document, as a user narrows a search.
      std::string other;
      for (const auto& o : rare[i])
        if (o != w) other = o;
      if (other.empty()) continue;
      for (std::size_t len = 3; len <= w.size(); ++len) {
        ++prefixes;
        if (!search(other + " " + w.substr(0, len)).count(ids[i])) {
          ++missed;
          std::printf("  prefix missed: %s %s\n", other.c_str(), w.substr(0, len).c_str());
        }
      }
    }
  }
  struct Expect {
    std::string q;
    std::size_t doc;
    bool found;
  };
  const std::vector<Expect> expects = {{"perizie", 17, true},          {"caldaie", 17, true},     {"raccordo", 17, true},
                                       {"idraulici", 17, true},        {"qualita raccordi", 17, true}, {"QUALITÀ RACCORDI", 17, true},
                                       {"bolletta", 42, true},         {"sollecito", 42, true},
                                       {"\"caldaia condominiale\"", 17, true}, {"\"condominiale caldaia\"", 17, false},
                                       {"condomin", 17, true},         {"perizia idraul", 17, true}};
  std::size_t wrong = 0;
  for (const auto& e : expects)
    if (search(e.q).count(ids[e.doc]) != e.found) {
      ++wrong;
      std::printf("  expectation missed: %s\n", e.q.c_str());
    }
  ok = ok && missed == 0 && wrong == 0;
  std::printf("%zu documents; prefixes of 3+ letters that found their document: %zu of %zu; expectations held: %zu of %zu %s\n", n,
              prefixes - missed, prefixes, expects.size() - wrong, expects.size(), missed == 0 && wrong == 0 ? "ok" : "MISS");

  // The bare index of the same texts, queried as the engine's parser does.
  const fs::path bare_dir = root / "bare";
  Xapian::WritableDatabase bare(bare_dir.string(), Xapian::DB_CREATE_OR_OVERWRITE);
  {
    Xapian::TermGenerator tg;
    tg.set_stemmer(Xapian::Stem("italian"));
    tg.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
    for (const auto& t : texts) {
      Xapian::Document d;
      tg.set_document(d);
      tg.index_text(fold_ascii(t));
      d.set_data(t);
      bare.add_document(d);
    }
    bare.commit();
  }
  Xapian::Database reader(bare_dir.string());
  auto bare_query = [&](const std::string& q) {
    Xapian::QueryParser qp;
    qp.set_stemmer(Xapian::Stem("italian"));
    qp.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
    qp.set_database(reader);
    qp.set_default_op(Xapian::Query::OP_AND);
    qp.set_max_expansion(1u << 30, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT,
                         Xapian::QueryParser::FLAG_PARTIAL | Xapian::QueryParser::FLAG_WILDCARD);
    Xapian::Enquire e(reader);
    e.set_query(qp.parse_query(fold_ascii(q), Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_PARTIAL |
                                                  Xapian::QueryParser::FLAG_WILDCARD));
    auto m = e.get_mset(0, 20);
    std::size_t bytes = 0;
    for (auto it = m.begin(); it != m.end(); ++it) bytes += it.get_document().get_data().size();
    return bytes;
  };
  // The queries of a user typing: prefixes of 2 to 6 letters of common and rare words, whole words, two words.
  std::vector<std::string> queries;
  const char* typed[] = {"contratto", "fornitura", "manutenzione", "preventivi", "scadenza", "responsabile"};
  for (const char* w : typed)
    for (std::size_t len = 2; len <= 6; ++len) queries.push_back(std::string(w).substr(0, len));
  for (std::size_t i = 0; i < 30; ++i) queries.push_back(rare[i * (n / 30)].front().substr(0, 4));
  queries.push_back("contratto fornitura");
  queries.push_back("\"contratto di manutenzione\"");
  std::vector<double> http, direct;
  for (int round = 0; round < 5; ++round) {
    for (const auto& q : queries) {
      auto t0 = Clock::now();
      c.request(engine->base + "/api/search?mode=keyword&notebook_id=" + nb + "&q=" + c.escape(q));
      http.push_back(ms_since(t0));
      t0 = Clock::now();
      bare_query(q);
      direct.push_back(ms_since(t0));
    }
  }
  const double hp = percentile(http, 0.99), bp = percentile(direct, 0.99);
  const bool fast = hp <= 20 && hp <= 3 * bp;
  ok = ok && fast;
  std::printf("query p50/p99 through HTTP %.2f/%.2f ms, bare index %.2f/%.2f ms, ratio %.2f (targets: p99 <= 20 ms, ratio <= 3) %s\n",
              percentile(http, 0.5), hp, percentile(direct, 0.5), bp, bp > 0 ? hp / bp : 0.0, fast ? "ok" : "MISS");
  fs::remove_all(root);
  std::printf("verdict: %s\n", ok ? "ok" : "MISS");
  return ok ? 0 : 1;
}
