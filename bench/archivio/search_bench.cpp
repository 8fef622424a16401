// Search as the documents screen does it, at 10,000 small documents, in Italian and in English (an engine
// started in each language over a corpus of that language). First what users expect, each counted against
// all the cases: every prefix of 3 letters or more of the rare words of 40 documents (one of them in each
// shared by no other word from its third letter on) finds its document, typed alone (where at most a page
// of 20 documents holds it, as the bare index of the same texts counts them; a prefix that more documents
// hold fills the page) and typed after another word of the same document; inflected forms
// find each other, a quoted phrase holds and a reversed one does not, accents do not matter. Then the p99
// of a round of the queries a user types, through GET /api/search, against the same queries on a bare
// Xapian index of the same texts (the same stemmer and parser flags), in alternating rounds. Targets: every
// expectation holds; p99 through HTTP at most 3 times the bare index's, and at most 20 ms. Exits 1 on any miss.
//
//   build/bench/archivio/archivio_search_bench [documents]
#include <set>

#include <fmt/format.h>
#include <xapian.h>

#include "bench_report.hpp"
#include "engine_bench.hpp"

using namespace tavlo::bench;

namespace {

constexpr std::size_t kPage = 20;  // the screen asks for the engine's default page

// The corpus's accents are those of à, è, é, ì, ò, ù; apostrophes part words, as in the engine.
std::string fold_ascii(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xC3 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[++i]);
      unsigned char lower = d | 0x20;
      out += lower == 0xA0 ? 'a' : lower == 0xA8 || lower == 0xA9 ? 'e' : lower == 0xAC ? 'i' : lower == 0xB2 ? 'o' : lower == 0xB9 ? 'u' : '?';
    } else {
      out += c == '\'' ? ' ' : static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

struct Expect {
  std::string q;
  std::size_t doc;
  bool found;
};

// What each language's archive holds beside the corpus, and what users expect of it.
struct Language {
  std::string code, stemmer;
  std::string doc17, doc42;
  std::vector<Expect> expects;
  std::vector<std::string> typed;  // words whose prefixes a user types
};

const Language kLanguages[] = {
    {"it",
     "italian",
     "La perizia sulla caldaia condominiale: qualità dei raccordi verificata dall'idraulico.",
     "Archivio delle bollette e dei solleciti inviati.",
     {{"perizie", 17, true},
      {"caldaie", 17, true},
      {"raccordo", 17, true},
      {"idraulici", 17, true},
      {"qualita raccordi", 17, true},
      {"QUALITÀ RACCORDI", 17, true},
      {"bolletta", 42, true},
      {"sollecito", 42, true},
      {"\"caldaia condominiale\"", 17, true},
      {"\"condominiale caldaia\"", 17, false},
      {"condomin", 17, true},
      {"perizia idraul", 17, true}},
     {"contratto", "fornitura", "manutenzione", "preventivi", "scadenza", "responsabile"}},
    {"en",
     "en",
     "The survey of the shared boiler: quality of the fittings checked by the plumber, café receipts enclosed.",
     "Archive of the overdue notices and payment reminders sent.",
     {{"surveys", 17, true},
      {"boilers", 17, true},
      {"fitting", 17, true},
      {"plumbers", 17, true},
      {"receipt", 17, true},
      {"cafe fittings", 17, true},
      {"CAFÉ FITTINGS", 17, true},
      {"notice", 42, true},
      {"reminder", 42, true},
      {"\"shared boiler\"", 17, true},
      {"\"boiler shared\"", 17, false},
      {"plumb", 17, true},
      {"survey fitt", 17, true}},
     {"contract", "delivery", "maintenance", "quotes", "deadline", "warehouse"}},
};

// One language's run: its engine with the corpus taken in, and the bare index of the same texts.
void measure(Report& report, const Language& lang, std::size_t n, const Scratch& scratch) {
  const fs::path root = scratch / lang.code;
  fs::create_directories(root / "in");
  Corpus corpus(7, lang.code);
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> rare(n);
  for (std::size_t i = 0; i < n; ++i) texts.push_back(corpus.document(40, &rare[i]));
  texts[17] = lang.doc17;
  texts[42] = lang.doc42;
  rare[17].clear();
  rare[42].clear();
  // The documents whose words are typed; each also holds a word that no other word of the corpus shares
  // from its third letter on (letters the corpus's syllables do not start with), so that even its
  // 3-letter prefix alone names it.
  std::vector<std::size_t> tested;
  for (std::size_t i = 0; i < n; i += n / 40) tested.push_back(i);
  for (std::size_t k = 0; k < tested.size(); ++k) {
    static const char odd[] = "hjkqwxyz", vowels[] = "aeiou";
    const std::string word = std::string{odd[k % 8], vowels[(k / 8) % 5], odd[(k * 3 + 1) % 8]} + "ometrale";
    texts[tested[k]] += " " + word + ".";
    rare[tested[k]].push_back(word);
  }
  auto engine = Engine::start(root, lang.code);
  const std::string what = lang.code + ": ";
  if (!engine) return report.failed(what + "the engine", "it did not start");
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
    if (c.request(engine->base + "/api/notebooks/" + nb + "/paths", &body) != 200)
      return report.failed(what + "taking the corpus in", "POST paths: " + c.body);
    auto got = json::parse(c.body, nullptr, false);
    for (std::size_t k = 0; k < got.size(); ++k) ids[i + k] = got[k]["document"]["id"];
  }
  bool all_ready = false;
  for (auto deadline = Clock::now() + std::chrono::minutes(10); !all_ready && Clock::now() < deadline;) {
    std::size_t ready = 0;
    for (std::size_t offset = 0; offset < n; offset += 1000) {
      c.request(engine->base + "/api/notebooks/" + nb + "/documents?limit=1000&offset=" + std::to_string(offset));
      for (const auto& d : json::parse(c.body, nullptr, false)) ready += d["status"] == "ready";
    }
    all_ready = ready == n;
    if (!all_ready) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!all_ready) return report.failed(what + "taking the corpus in", "not every document was ready within 10 minutes");
  auto search = [&](const std::string& q) {
    std::vector<std::string> out;
    c.request(engine->base + "/api/search?mode=keyword&notebook_id=" + nb + "&q=" + c.escape(q));
    for (const auto& h : json::parse(c.body, nullptr, false)) out.push_back(h["chunk"]["document_id"].get<std::string>());
    return out;
  };
  auto holds = [](const std::vector<std::string>& hits, const std::string& id) {
    return std::find(hits.begin(), hits.end(), id) != hits.end();
  };

  // The bare index of the same texts, queried as the engine's parser does.
  const fs::path bare_dir = root / "bare";
  {
    Xapian::WritableDatabase bare(bare_dir.string(), Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator tg;
    tg.set_stemmer(Xapian::Stem(lang.stemmer));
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
  // The best 20 of a query (their texts read, as the engine reads its passages); with `count`, the exact
  // number of documents that match it.
  auto bare_query = [&](const std::string& q, std::size_t* count = nullptr) {
    Xapian::QueryParser qp;
    qp.set_stemmer(Xapian::Stem(lang.stemmer));
    qp.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
    qp.set_database(reader);
    qp.set_default_op(Xapian::Query::OP_AND);
    qp.set_max_expansion(1u << 30, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT,
                         Xapian::QueryParser::FLAG_PARTIAL | Xapian::QueryParser::FLAG_WILDCARD);
    Xapian::Enquire e(reader);
    e.set_query(qp.parse_query(fold_ascii(q), Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_PARTIAL |
                                                  Xapian::QueryParser::FLAG_WILDCARD));
    auto m = e.get_mset(0, kPage, count ? reader.get_doccount() : 0);
    if (count) *count = m.get_matches_estimated();
    std::size_t bytes = 0;
    for (auto it = m.begin(); it != m.end(); ++it) bytes += it.get_document().get_data().size();
    return bytes;
  };

  // What users expect: the prefixes of the rare words of 40 documents, typed alone and after another
  // rare word of the same document.
  std::size_t alone = 0, alone_found = 0, full = 0, after = 0, after_found = 0;
  for (std::size_t i : tested) {
    for (const auto& w : rare[i]) {
      std::string other;
      for (const auto& o : rare[i])
        if (o != w) other = o;
      for (std::size_t len = 3; len <= w.size(); ++len) {
        const std::string prefix = w.substr(0, len);
        std::size_t holders = 0;
        bare_query(prefix, &holders);
        auto hits = search(prefix);
        if (holders <= kPage) {
          ++alone;
          if (holds(hits, ids[i])) ++alone_found;
          else std::printf("  %s: the prefix \"%s\" alone missed its document (%zu hold it)\n", lang.code.c_str(), prefix.c_str(), holders);
        } else {
          // More documents hold it than a page shows: the page is full.
          ++alone;
          ++full;
          if (hits.size() == kPage) ++alone_found;
          else std::printf("  %s: the prefix \"%s\" alone gave %zu hits, %zu documents hold it\n", lang.code.c_str(), prefix.c_str(), hits.size(), holders);
        }
        if (other.empty()) continue;
        ++after;
        if (holds(search(other + " " + prefix), ids[i])) ++after_found;
        else std::printf("  %s: prefix missed after another word: %s %s\n", lang.code.c_str(), other.c_str(), prefix.c_str());
      }
    }
  }
  std::size_t held = 0;
  for (const auto& e : lang.expects) {
    if (holds(search(e.q), ids[e.doc]) == e.found) ++held;
    else std::printf("  %s: expectation missed: %s %s\n", lang.code.c_str(), e.q.c_str(), e.found ? "finds" : "does not find");
  }
  report.note(fmt::format("{}{} documents; {} of the {} lone prefixes are held by more than {} documents (their page must be full)",
                          what, n, full, alone, kPage));
  report.figure(what + "lone prefixes of 3+ letters, answered as expected", "cases", {double(alone_found)}, {double(alone)},
                Better::Higher, 1.0);
  report.figure(what + "prefixes after another word, finding their doc", "cases", {double(after_found)}, {double(after)},
                Better::Higher, 1.0);
  report.figure(what + "stems, phrases and accents held", "cases", {double(held)}, {double(lang.expects.size())}, Better::Higher,
                1.0);

  // The queries of a user typing: prefixes of 2 to 6 letters of common and rare words, whole words, two
  // words, a phrase; the p99 of each round, HTTP and bare index alternating.
  std::vector<std::string> queries;
  for (const auto& w : lang.typed)
    for (std::size_t len = 2; len <= 6; ++len) queries.push_back(w.substr(0, len));
  for (std::size_t i = 0; i < 30; ++i)
    if (!rare[i * (n / 30)].empty()) queries.push_back(rare[i * (n / 30)].front().substr(0, 4));
  queries.push_back(lang.typed[0] + " " + lang.typed[1]);
  queries.push_back("\"" + lang.typed[0] + " " + lang.typed[2] + "\"");
  std::vector<double> http, direct;
  alternate(
      rounds(5),
      [&] {
        std::vector<double> t;
        for (const auto& q : queries) {
          auto t0 = Clock::now();
          c.request(engine->base + "/api/search?mode=keyword&notebook_id=" + nb + "&q=" + c.escape(q));
          t.push_back(ms_since(t0));
        }
        http.push_back(percentile(t, 0.99));
      },
      [&] {
        std::vector<double> t;
        for (const auto& q : queries) {
          auto t0 = Clock::now();
          bare_query(q);
          t.push_back(ms_since(t0));
        }
        direct.push_back(percentile(t, 0.99));
      },
      1);
  report.figure(what + "query p99 through HTTP vs the bare index", "ms", http, direct, Better::Lower, 3.0);
  report.figure(what + "query p99 through HTTP, against 20 ms", "ms", http, {20.0}, Better::Lower, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::max<std::size_t>(100, std::stoul(argv[1])) : 10000;
  Report report("archivio_search_bench");
  Scratch scratch("tavlo-search-bench");
  for (const Language& lang : kLanguages) measure(report, lang, n, scratch);
  return report.finish();
}
