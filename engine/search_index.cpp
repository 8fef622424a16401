#include "search_index.hpp"

#include <cstdio>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>
#include <xapian.h>

namespace tavlo::engine {
namespace fs = std::filesystem;
namespace {

// Terms that are no words: the document a passage belongs to (to remove and list them) and its notebook
// (to search one notebook).
constexpr char kDocument = 'D';
constexpr char kNotebook = 'N';

// A prefix typed so far matches every word that begins with it, however many there are: a rare word is
// never left out for the sake of the frequent ones.
constexpr Xapian::termcount kExpansion = 1u << 30;

const char* stemmer_name(const std::string& language) { return language == "en" ? "english" : "italian"; }

void append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

bool apostrophe(UChar32 c) { return c == '\'' || c == 0x2019 || c == 0x2018 || c == 0x02BC || c == 0x0060 || c == 0x00B4; }

// The words of a title: a file name's separators split it as spaces do.
std::string title_words(std::string_view title) {
  std::string out(title);
  for (auto& ch : out)
    if (ch == '_' || ch == '.' || ch == '-' || ch == '+') ch = ' ';
  return fold(out);
}

std::string encode_data(const std::string& document_id, int page, const std::string& text) {
  return document_id + '\n' + std::to_string(page) + '\n' + text;
}

bool decode_data(const std::string& data, std::string& document_id, int& page, std::string& text) {
  auto a = data.find('\n');
  if (a == std::string::npos) return false;
  auto b = data.find('\n', a + 1);
  if (b == std::string::npos) return false;
  document_id = data.substr(0, a);
  page = std::atoi(data.c_str() + a + 1);
  text = data.substr(b + 1);
  return true;
}

}  // namespace

std::string fold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      char c = static_cast<char>(s[i++]);
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      out += c == '\'' || c == '`' ? ' ' : c;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) continue;  // not UTF-8: left out
    if (apostrophe(c)) {
      out += ' ';
      continue;
    }
    UChar parts[32];
    int32_t n = U_SUCCESS(status) ? unorm2_getDecomposition(nfd, c, parts, 32, &status) : -1;
    if (n < 0 || U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      if (u_charType(c) != U_NON_SPACING_MARK) append_utf8(out, u_tolower(c));
      continue;
    }
    for (int32_t k = 0; k < n;) {
      UChar32 d;
      U16_NEXT(parts, k, n, d);
      if (u_charType(d) != U_NON_SPACING_MARK) append_utf8(out, u_tolower(d));
    }
  }
  return out;
}

std::expected<std::unique_ptr<SearchIndex>, std::string> SearchIndex::open(const fs::path& dir, const std::string& language) {
  std::unique_ptr<SearchIndex> index(new SearchIndex);
  index->language_ = language;
  index->dir_ = dir;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      index->writer_ = std::make_unique<Xapian::WritableDatabase>(dir.string(), Xapian::DB_CREATE_OR_OPEN | Xapian::DB_NO_SYNC);
      index->writer_->commit();
      index->reader_ = std::make_unique<Xapian::Database>(dir.string());
      return index;
    } catch (const Xapian::Error& e) {
      // Made from the store, so a database that cannot be read is made again.
      std::fprintf(stderr, "search index %s: %s; made anew\n", dir.c_str(), e.get_msg().c_str());
      index->reader_.reset();
      index->writer_.reset();
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
  return std::unexpected("the search index cannot be opened in " + dir.string());
}

SearchIndex::~SearchIndex() {
  std::lock_guard g(write_mu_);
  try {
    if (writer_) writer_->close();
  } catch (const Xapian::Error&) {
  }
}

std::string SearchIndex::language() {
  std::lock_guard g(write_mu_);
  return writer_->get_metadata("language");
}

void SearchIndex::set_language(const std::string& language) {
  std::lock_guard g(write_mu_);
  writer_->set_metadata("language", language);
  writer_->commit();
}

void SearchIndex::put(const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  std::lock_guard g(write_mu_);
  Xapian::TermGenerator terms;
  terms.set_stemmer(Xapian::Stem(stemmer_name(language_)));
  terms.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
  for (const auto& e : entries) {
    writer_->delete_document(kDocument + e.document_id);
    const std::string title = title_words(e.title);
    // A document without text is still found by its title.
    static const std::vector<Passage> kNone{Passage{}};
    const auto& passages = e.passages.empty() ? kNone : e.passages;
    for (const auto& p : passages) {
      Xapian::Document doc;
      terms.set_document(doc);
      terms.index_text(title, 2);
      terms.increase_termpos(100);  // no phrase runs from the title into the text
      terms.index_text(fold(p.text));
      doc.add_boolean_term(kDocument + e.document_id);
      doc.add_boolean_term(kNotebook + e.notebook_id);
      doc.set_data(encode_data(e.document_id, p.page, p.text));
      writer_->add_document(doc);
    }
  }
  writer_->commit();
}

void SearchIndex::remove(const std::vector<std::string>& document_ids) {
  if (document_ids.empty()) return;
  std::lock_guard g(write_mu_);
  for (const auto& id : document_ids) writer_->delete_document(kDocument + id);
  writer_->commit();
}

void SearchIndex::clear() {
  std::lock_guard g(write_mu_);
  std::vector<std::string> all;
  for (auto it = writer_->allterms_begin(std::string(1, kDocument)); it != writer_->allterms_end(std::string(1, kDocument)); ++it)
    all.push_back(*it);
  for (const auto& t : all) writer_->delete_document(t);
  writer_->commit();
}

std::set<std::string> SearchIndex::documents() {
  std::lock_guard g(write_mu_);
  std::set<std::string> out;
  const std::string prefix(1, kDocument);
  for (auto it = writer_->allterms_begin(prefix); it != writer_->allterms_end(prefix); ++it) out.insert((*it).substr(1));
  return out;
}

std::vector<SearchIndex::Found> SearchIndex::search(const std::string& notebook_id, const std::string& query, bool all_terms,
                                                    int limit) {
  std::vector<Found> out;
  const std::string folded = fold(query);
  if (folded.find_first_not_of(" \t\r\n\"*") == std::string::npos || limit <= 0) return out;
  std::lock_guard g(read_mu_);
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      reader_->reopen();
      Xapian::Stem stem(stemmer_name(language_));
      Xapian::QueryParser parser;
      parser.set_stemmer(stem);
      parser.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
      parser.set_database(*reader_);
      parser.set_default_op(all_terms ? Xapian::Query::OP_AND : Xapian::Query::OP_OR);
      parser.set_max_expansion(kExpansion, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT,
                               Xapian::QueryParser::FLAG_PARTIAL | Xapian::QueryParser::FLAG_WILDCARD);
      // Words, phrases in double quotes, a trailing "*" and the last word as a prefix: nothing else of the
      // query language, so that what a user types is never an operator.
      const unsigned flags = Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_PARTIAL |
                             Xapian::QueryParser::FLAG_WILDCARD;
      Xapian::Query q = parser.parse_query(folded, flags);
      if (q.empty()) return out;
      if (!notebook_id.empty()) q = Xapian::Query(Xapian::Query::OP_FILTER, q, Xapian::Query(kNotebook + notebook_id));
      Xapian::Enquire enquire(*reader_);
      enquire.set_query(q);
      Xapian::MSet found = enquire.get_mset(0, static_cast<Xapian::doccount>(limit));
      out.clear();
      for (auto it = found.begin(); it != found.end(); ++it) {
        Found f;
        if (!decode_data(it.get_document().get_data(), f.document_id, f.page, f.text)) continue;
        f.score = it.get_weight();
        // The stretch around the first words found (without the collection's statistics, which would cost
        // more than the search).
        f.snippet = found.snippet(f.text, 200, stem, 0, "", "", "…");
        out.push_back(std::move(f));
      }
      return out;
    } catch (const Xapian::DatabaseModifiedError&) {
      continue;  // the writer moved on meanwhile: read its latest state
    } catch (const Xapian::QueryParserError&) {
      return {};
    } catch (const Xapian::Error& e) {
      std::fprintf(stderr, "search: %s\n", e.get_msg().c_str());
      return {};
    }
  }
  return out;
}

}  // namespace tavlo::engine
