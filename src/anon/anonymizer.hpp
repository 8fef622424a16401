// Hides what identifies people and companies in a text before it leaves the computer, and puts the real
// values back into what comes back: reserved terms first, then e-mail addresses, IBANs, tax codes, VAT
// numbers, phone numbers, street addresses, company names and personal names, each replaced by a
// numbered placeholder such as "[PERSONA_1]". One anonymiser serves one exchange; nothing is written.
//
// Matching runs on RE2 (linear time, leftmost-first), with \d, \s, \w and \W as their Unicode classes and
// the word boundaries checked on Unicode word characters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace tavlo::anon {

class Anonymizer {
 public:
  explicit Anonymizer(const std::vector<std::string>& terms = {});

  std::string anonymize_text(std::string_view text);
  std::string deanonymize_text(std::string_view text) const;
  std::string placeholder_for(const std::string& category, std::string_view value);

  // (real value, placeholder), in the order they were made.
  const std::vector<std::pair<std::string, std::string>>& mapping() const { return mapping_; }
  // Continues an earlier numbering: the pairs of a map written before, in its order.
  void restore(const std::vector<std::pair<std::string, std::string>>& pairs);
  const std::vector<std::string>& terms() const { return terms_; }

 private:
  void hide_terms(std::string& text);

  std::vector<std::string> terms_;
  std::vector<std::string> folded_terms_;  // each term case-folded, as (?i) compares letters
  std::vector<std::pair<std::string, std::string>> mapping_;
  // A value's place in `mapping_` by its ASCII letters in lower case: the first pair of that value.
  std::unordered_map<std::string, std::size_t> by_value_;
  std::map<std::string, std::uint32_t> counters_;
};

// Terms trimmed of white space, kept when longer than 2 characters, longest (in bytes) first, stably.
std::vector<std::string> usable_terms(const std::vector<std::string>& terms);
// Trimmed, then every ",", ".", ";" and ":" at its end removed, then trimmed again.
std::string normalise_value(std::string_view value);

// Every match of the named pattern (1 to 9, in the anonymiser's order) in `text`, left to right: for tests
// of the matching rules.
std::vector<std::string> find_all(int pattern, std::string_view text);

}  // namespace tavlo::anon
