// The engine's search index: the passages of its documents in a Xapian database beside the store, as a
// user of a document archive expects to search them: the last word matched as a prefix while it is being
// typed, every word stemmed in the engine's language (Snowball), letters compared without their accents
// or case, phrases in double quotes, the document's title searchable with its text, the best passages
// first (BM25).
//
// The store's database is the record; this index is made from it and can be made again from it at any
// time (`SearchIndex::open` rebuilds a database it cannot read). It is written without waiting for the
// disk: what a crash or a power cut takes from it, the store's reconciliation at the next start puts back.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace Xapian {
class WritableDatabase;
class Database;
}  // namespace Xapian

namespace tavlo::engine {

// Text as the index compares it: lower case, accents and other combining marks removed, apostrophes as
// spaces (so that "dell'impianto" is "dell" and "impianto").
std::string fold(std::string_view text);

class SearchIndex {
 public:
  // One document as it goes into the index: its passages, each searchable with the title.
  struct Entry {
    std::string document_id, notebook_id, title;
    std::vector<Passage> passages;
  };
  struct Found {
    std::string document_id, text, snippet;
    int page = 0;
    double score = 0;
  };

  // Opens (or makes) the index in `dir` for the engine's language ("it" or "en"). A database that cannot
  // be opened is moved out of the way and made anew, empty.
  static std::expected<std::unique_ptr<SearchIndex>, std::string> open(const std::filesystem::path& dir,
                                                                        const std::string& language);
  ~SearchIndex();

  // The language the index's stems were made in ("" for a new index); `set_language` records the engine's.
  std::string language();
  void set_language(const std::string& language);

  // Replaces the passages of each document, then commits once.
  void put(const std::vector<Entry>& entries);
  // Removes documents' passages, then commits once.
  void remove(const std::vector<std::string>& document_ids);
  // Removes everything (the stems of another language), then commits.
  void clear();
  // The ids of the documents that have passages in the index.
  std::set<std::string> documents();

  // The best passages for `query` in one notebook (every notebook when empty). `all_terms`: every word
  // must occur, as in a search box; otherwise any may, best first, as for a question.
  std::vector<Found> search(const std::string& notebook_id, const std::string& query, bool all_terms, int limit);

 private:
  SearchIndex() = default;
  std::string language_;  // the engine's, for the stemmer
  std::filesystem::path dir_;
  std::mutex write_mu_;
  std::unique_ptr<Xapian::WritableDatabase> writer_;
  std::mutex read_mu_;
  std::unique_ptr<Xapian::Database> reader_;
};

}  // namespace tavlo::engine
