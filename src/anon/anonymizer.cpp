#include "anon/anonymizer.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <re2/re2.h>


namespace tavlo::anon {
namespace {

// The Unicode classes behind \w, \s and \d, written out for RE2, whose own escapes are ASCII only.
#define TAVLO_W R"(\p{L}\p{M}\p{Nd}\p{Pc})"
#define TAVLO_S R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define TAVLO_D R"(\p{Nd})"
// A word boundary after a word character at the end of a pattern: a character that is no word character,
// or the end. It is consumed in a group of its own and given back, so that the match ends before it.
#define TAVLO_TAIL "(?:[^" TAVLO_W "]|$)"

constexpr const char* kFirstNames =
    "Alessandro Alessandra Alberto Alessio Andrea Angelo Angela Anna Antonio Antonella Arianna Beatrice Benedetta "
    "Carlo Carla Caterina Chiara Claudio Claudia Cristian Cristina Daniele Daniela Davide Debora Diego Domenico "
    "Elena Elisa Elisabetta Emanuele Enrico Enrica Fabio Fabrizio Federico Federica Filippo Francesco Francesca "
    "Franco Gabriele Gabriella Giacomo Gianluca Giorgio Giorgia Giovanni Giovanna Giulio Giulia Giuseppe "
    "Giuseppina Giuliano Ilaria Irene Jessica Laura Leonardo Lorenzo Luca Lucia Luigi Luisa Manuel Marco Marta "
    "Maria Mario Marina Martina Massimo Matteo Mattia Maurizio Michele Michela Monica Nicola Nicoletta Paolo Paola "
    "Pietro Raffaele Riccardo Roberto Roberta Rosa Salvatore Sara Serena Silvia Simone Simona Stefano Stefania "
    "Tommaso Valentina Valerio Vincenzo Viviana Teresa Tiziana Ugo Vittorio Veronica";

struct Pattern {
  const char* category;
  std::unique_ptr<RE2> re;
  bool boundary_first;  // the pattern begins with a word boundary
  bool tail;            // its last group is the consumed boundary character
  bool phone_prefix;    // group 1 is the optional "+39 " prefix; without it a boundary comes first
  int ends = 0;         // groups that each hold the match's last character: the match ends with the one that took part
};

std::vector<std::string> split_names(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::unique_ptr<RE2> compile(const std::string& pattern) {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(64 << 20);
  return std::make_unique<RE2>(pattern, o);
}

std::string first_names_alternation() {
  std::string out;
  for (const auto& name : split_names(kFirstNames)) {
    if (!out.empty()) out += '|';
    out += name;
  }
  return out;
}

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> all = [] {
    const std::string person_tail = "[" TAVLO_S "]+[A-ZÀ-Ü][a-zà-ÿ']+(?:[" TAVLO_S "][A-ZÀ-Ü][a-zà-ÿ']+)?";
    std::vector<Pattern> v;
    v.push_back({"EMAIL", compile("(?i)[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}" TAVLO_TAIL), true, true, false});
    v.push_back({"IBAN", compile("(?i)[A-Z]{2}" TAVLO_D "{2}(?:[" TAVLO_S "]?[A-Z0-9]){11,30}" TAVLO_TAIL), true, true, false});
    v.push_back({"CF", compile("(?i)[A-Z]{6}" TAVLO_D "{2}[A-Z]" TAVLO_D "{2}[A-Z]" TAVLO_D "{3}[A-Z]" TAVLO_TAIL), true, true, false});
    v.push_back({"PIVA", compile("(?i)(?:IT[" TAVLO_S "]?)?" TAVLO_D "{11}" TAVLO_TAIL), true, true, false});
    // "+39" straight before the digits can never be followed by a boundary, so only "+39" with a separator
    // stays as the prefix; without the prefix the number must begin at a boundary.
    v.push_back({"TELEFONO",
                 compile("(?:\\+39[" TAVLO_S ".])?(?:3" TAVLO_D "{2}|0" TAVLO_D "{1,3})[" TAVLO_S ".]?" TAVLO_D
                         "{3,4}[" TAVLO_S ".]?" TAVLO_D "{3,4}" TAVLO_TAIL),
                 false, true, true});
    v.push_back({"INDIRIZZO",
                 compile("(?:Via|Viale|Piazza|Piazzale|Corso|Vicolo|Largo|Strada|Contrada)[" TAVLO_S "]+(?:[A-ZÀ-Ü][" TAVLO_W
                         "À-ÿ'.]*[" TAVLO_S "]?){1,4},?[" TAVLO_S "]*" TAVLO_D "{1,4}[A-Za-z]?" TAVLO_TAIL),
                 true, true, false});
    v.push_back({"AZIENDA",
                 compile("(?:[A-ZÀ-Ü][" TAVLO_W "À-ÿ&'.-]*[" TAVLO_S "]){1,4}(?:S\\.?r\\.?l\\.?s?|S\\.?p\\.?A\\.?|"
                         "S\\.?n\\.?c\\.?|S\\.?a\\.?s\\.?|S\\.?c\\.?a\\.?r\\.?l\\.?|Soc\\.[" TAVLO_S "]?Coop\\.?)(?:[^" TAVLO_W "]|$)"),
                 true, false, false});
    v.push_back({"PERSONA",
                 compile("(?:Sig\\.(?:ra)?|Dott\\.(?:ssa)?|Ing\\.|Avv\\.|Geom\\.|Arch\\.|Rag\\.|Prof\\.(?:ssa)?)" + person_tail),
                 true, false, false});
    // The closing word boundary of the first-name pattern, as a backtracking engine finds it: a name may end
    // in an apostrophe, a non-word character, only before a word character ("Dell'" in "Dell'Acqua"), and in a
    // letter only before a non-word character or the end ("Dell" in "Dell', poi"). The character after the
    // boundary is consumed and given back; the groups hold the name's last character.
    const std::string last = "(?:([a-zà-öø-ÿ])(?:[^" TAVLO_W "]|$)|(['÷])[" TAVLO_W "])";
    v.push_back({"PERSONA",
                 compile("(?:" + first_names_alternation() + ")[" TAVLO_S "]+(?:[A-ZÀ-Ü][a-zà-ÿ']+[" TAVLO_S "][A-ZÀ-Ü][a-zà-ÿ']*" +
                         last + "|[A-ZÀ-Ü][a-zà-ÿ']*" + last + ")"),
                 true, false, false, 4});
    return v;
  }();
  return all;
}

bool is_word(char32_t c) {
  static const RE2 word("[" TAVLO_W "]");
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  char buf[4];
  int n = 0;
  if (c < 0x800) {
    buf[n++] = char(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    buf[n++] = char(0xE0 | (c >> 12));
    buf[n++] = char(0x80 | ((c >> 6) & 0x3F));
  } else {
    buf[n++] = char(0xF0 | (c >> 18));
    buf[n++] = char(0x80 | ((c >> 12) & 0x3F));
    buf[n++] = char(0x80 | ((c >> 6) & 0x3F));
  }
  buf[n++] = char(0x80 | (c & 0x3F));
  return RE2::FullMatch(std::string_view(buf, n), word);
}

// The code point that starts at `i` (none at the end), and the one that ends at `i` (none at the start).
std::optional<char32_t> at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return std::nullopt;
  std::size_t j = i;
  return base::next_code_point(s, j);
}
std::optional<char32_t> before(std::string_view s, std::size_t i) {
  if (i == 0) return std::nullopt;
  std::size_t j = i - 1;
  while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return base::next_code_point(s, j);
}

bool boundary(std::string_view s, std::size_t i) {
  auto a = before(s, i), b = at(s, i);
  return (a && is_word(*a)) != (b && is_word(*b));
}

std::size_t char_len(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
  return j - i;
}

std::vector<std::pair<std::size_t, std::size_t>> spans(const Pattern& p, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Only the whole match is asked for: RE2 then finds both ends with its automata alone. The groups are
  // told apart by what the match holds instead.
  re2::StringPiece whole(text.data(), text.size()), m;
  re2::StringPiece groups[5];
  std::size_t pos = 0;
  while (pos <= text.size()) {
    if (p.ends > 0) {
      if (!p.re->Match(whole, pos, text.size(), RE2::UNANCHORED, groups, p.ends + 1)) break;
      m = groups[0];
    } else if (!p.re->Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
      break;
    }
    const std::size_t start = static_cast<std::size_t>(m.data() - text.data());
    std::size_t end = start + m.size();
    bool ok = true;
    if (p.boundary_first) ok = boundary(text, start);
    // Without its "+39 " the number must begin at a boundary (the pattern's digits can never begin with "+").
    if (p.phone_prefix && text[start] != '+') ok = boundary(text, start);
    if (!ok) {
      // Every way to match from here begins without its boundary: look again one character on.
      pos = start + (start < text.size() ? char_len(text, start) : 1);
      continue;
    }
    if (p.ends > 0) {
      for (int g = 1; g <= p.ends; ++g)
        if (groups[g].data()) end = static_cast<std::size_t>(groups[g].data() - text.data()) + groups[g].size();
    } else if (p.tail && end > start) {
      // The part before the boundary ends with a word character, so a last character that is none is the
      // consumed one; a word character there means the match ran to the end of the text.
      std::size_t last = end - 1;
      while (last > start && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
      std::size_t j = last;
      if (!is_word(base::next_code_point(text, j))) end = last;
    }
    out.emplace_back(start, end);
    pos = end > start ? end : start + (start < text.size() ? char_len(text, start) : 1);
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::string out;
  std::size_t from = 0, hit;
  while ((hit = text.find(what, from)) != std::string::npos) {
    out.append(text, from, hit - from);
    out += with;
    from = hit + what.size();
  }
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

// Each character by its simple case folding, as (?i) compares them.
std::string case_folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(b, i, n, c);
    if (c < 0) c = 0xFFFD;
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char buf[4];
    int32_t k = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), k, 4, c, error);
    out.append(buf, static_cast<std::size_t>(k));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// One replacement of a literal by the placeholder of its place `index` in a priority list.
struct Claim {
  std::size_t start, end, index;
};

// Where a list of literals ends up replaced when each is replaced everywhere in turn, the first of the
// list first, every replacement a placeholder that no later literal can match in: every occurrence of
// every literal is found in one pass (candidates by their first two bytes, compared by a rolling hash),
// then each literal, in the list's order, takes its occurrences from the left that overlap nothing taken
// before. `taken` marks bytes no literal may take (placeholders already in the text).
std::vector<Claim> claims_in_order(std::string_view text, const std::vector<std::string>& literals, std::vector<bool> taken) {
  constexpr std::uint64_t kBase = 1099511628211ull;
  const std::size_t n = text.size();
  // Kept between calls: fresh pages for every text would cost more than the hashing.
  thread_local std::vector<std::uint64_t> prefix, power{1};
  prefix.resize(n + 1);
  prefix[0] = 0;
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] * kBase + static_cast<unsigned char>(text[i]) + 1;
  while (power.size() <= n) power.push_back(power.back() * kBase);
  auto hash_of = [&](std::string_view s) {
    std::uint64_t h = 0;
    for (unsigned char c : s) h = h * kBase + c + 1;
    return h;
  };
  // The first literal of each spelling, by hash; the lengths that begin with each pair of bytes.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
  std::unordered_map<std::uint16_t, std::vector<std::size_t>> lengths;
  std::vector<std::vector<std::size_t>> single(256);
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    const std::string& l = literals[i];
    if (l.empty() || !seen.insert(l).second) continue;
    by_hash[hash_of(l)].push_back(i);
    if (l.size() == 1) {
      single[static_cast<unsigned char>(l[0])].push_back(i);
      continue;
    }
    auto& v = lengths[static_cast<std::uint16_t>(static_cast<unsigned char>(l[0]) << 8 | static_cast<unsigned char>(l[1]))];
    if (std::find(v.begin(), v.end(), l.size()) == v.end()) v.push_back(l.size());
  }
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> found(literals.size());  // per literal: (start, end)
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t i : single[static_cast<unsigned char>(text[p])]) found[i].emplace_back(p, p + 1);
    if (p + 1 >= n) continue;
    auto it = lengths.find(static_cast<std::uint16_t>(static_cast<unsigned char>(text[p]) << 8 | static_cast<unsigned char>(text[p + 1])));
    if (it == lengths.end()) continue;
    for (std::size_t len : it->second) {
      if (p + len > n) continue;
      const std::uint64_t h = prefix[p + len] - prefix[p] * power[len];
      auto hit = by_hash.find(h);
      if (hit == by_hash.end()) continue;
      for (std::size_t i : hit->second)
        if (literals[i].size() == len && text.compare(p, len, literals[i]) == 0) found[i].emplace_back(p, p + len);
    }
  }
  std::vector<Claim> out;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    std::size_t own_end = 0;
    for (auto [s, e] : found[i]) {
      if (s < own_end) continue;
      bool free = true;
      for (std::size_t k = s; k < e && free; ++k) free = !taken[k];
      if (!free) continue;
      for (std::size_t k = s; k < e; ++k) taken[k] = true;
      out.push_back({s, e, i});
      own_end = e;
    }
  }
  std::sort(out.begin(), out.end(), [](const Claim& a, const Claim& b) { return a.start < b.start; });
  return out;
}

// `text` with each claim replaced by the placeholder of its literal.
std::string apply(std::string_view text, const std::vector<Claim>& claims, const std::vector<std::string>& placeholders) {
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  for (const auto& c : claims) {
    out.append(text, last, c.start - last);
    out += placeholders[c.index];
    last = c.end;
  }
  out.append(text, last);
  return out;
}

const RE2& placeholder_re() {
  static const RE2 re(R"(\[(EMAIL|IBAN|CF|PIVA|TELEFONO|INDIRIZZO|AZIENDA|PERSONA|RISERVATO)_([0-9]+)\])");
  return re;
}

// The class the patterns use for \s.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends. Every value found is trimmed, so this walks the code points
// itself instead of asking a pattern with a group.
std::string_view trim(std::string_view s) {
  std::size_t from = 0;
  while (from < s.size()) {
    std::size_t next = from;
    if (!is_space(base::next_code_point(s, next))) break;
    from = next;
  }
  std::size_t to = s.size();
  while (to > from) {
    std::size_t start = to - 1;
    while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    if (!is_space(base::next_code_point(s, next)) || next != to) break;
    to = start;
  }
  return s.substr(from, to - from);
}

}  // namespace

std::string normalise_value(std::string_view value) {
  std::string_view v = trim(value);
  while (!v.empty() && (v.back() == ',' || v.back() == '.' || v.back() == ';' || v.back() == ':')) v.remove_suffix(1);
  return std::string(trim(v));
}

std::vector<std::string> usable_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> kept;
  for (const auto& t : terms) {
    std::string_view s = trim(t);
    std::size_t chars = 0;
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    if (chars > 2) kept.emplace_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return kept;
}

Anonymizer::Anonymizer(const std::vector<std::string>& terms) : terms_(usable_terms(terms)) {
  (void)patterns();
  for (const auto& t : terms_) folded_terms_.push_back(case_folded(t));
}

std::string Anonymizer::placeholder_for(const std::string& category, std::string_view value) {
  std::string v = normalise_value(value);
  // Equal when the ASCII letters are compared without regard to case and every other byte is the same.
  auto key = ascii_lower(v);
  if (auto it = by_value_.find(key); it != by_value_.end()) return mapping_[it->second].second;
  std::string ph = fmt::format("[{}_{}]", category, ++counters_[category]);
  by_value_.emplace(std::move(key), mapping_.size());
  mapping_.emplace_back(std::move(v), ph);
  return ph;
}

void Anonymizer::restore(const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [real, ph] : pairs) {
    std::string category, number;
    if (RE2::FullMatch(ph, placeholder_re(), &category, &number)) {
      std::uint32_t n = 0;
      for (char c : number) n = n * 10 + std::uint32_t(c - '0');
      auto& count = counters_[category];
      count = std::max(count, n);
    }
    by_value_.emplace(ascii_lower(real), mapping_.size());
    mapping_.emplace_back(real, ph);
  }
}

// The terms in one pass: every occurrence of each, letter case aside (compared case-folded), outside the
// placeholders already in the text; then the placeholders handed out in the terms' order to those found.
void Anonymizer::hide_terms(std::string& text) {
  if (terms_.empty()) return;
  // The text case-folded, with the place in the text of each byte of it.
  std::string folded;
  std::vector<std::size_t> origin;
  folded.reserve(text.size());
  origin.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    base::next_code_point(text, i);
    std::string one = case_folded(std::string_view(text).substr(start, i - start));
    folded += one;
    origin.insert(origin.end(), one.size(), start);
  }
  origin.push_back(text.size());
  std::vector<bool> taken(folded.size(), false);
  re2::StringPiece whole(text.data(), text.size()), guard;
  std::size_t pos = 0;
  while (pos < text.size() && placeholder_re().Match(whole, pos, text.size(), RE2::UNANCHORED, &guard, 1)) {
    const std::size_t s = static_cast<std::size_t>(guard.data() - text.data()), e = s + guard.size();
    auto k = static_cast<std::size_t>(std::lower_bound(origin.begin(), origin.end() - 1, s) - origin.begin());
    for (; k < folded.size() && origin[k] < e; ++k) taken[k] = true;
    pos = e;
  }
  auto claims = claims_in_order(folded, folded_terms_, std::move(taken));
  if (claims.empty()) return;
  std::vector<bool> found(terms_.size(), false);
  for (auto& c : claims) {
    found[c.index] = true;
    c.start = origin[c.start];
    c.end = origin[c.end];
  }
  std::vector<std::string> placeholders(terms_.size());
  for (std::size_t t = 0; t < terms_.size(); ++t)
    if (found[t]) placeholders[t] = placeholder_for("RISERVATO", terms_[t]);
  text = apply(text, claims, placeholders);
}

std::string Anonymizer::anonymize_text(std::string_view given) {
  std::string text(given);
  hide_terms(text);
  for (const auto& p : patterns()) {
    // Each value found, in the order found, once: its placeholder, then every occurrence of each value
    // replaced, the first value first, as plain text.
    std::vector<std::string> values;
    std::unordered_set<std::string> seen, done;
    for (auto [s, e] : spans(p, text)) {
      std::string f = text.substr(s, e - s);
      if (!seen.insert(f).second) continue;  // the same text gives the same value
      std::string v = normalise_value(f);
      if (v.empty() || !done.insert(v).second) continue;
      values.push_back(std::move(v));
    }
    if (values.empty()) continue;
    std::vector<std::string> placeholders;
    for (const auto& v : values) placeholders.push_back(placeholder_for(p.category, v));
    text = apply(text, claims_in_order(text, values, std::vector<bool>(text.size(), false)), placeholders);
  }
  return text;
}

std::string Anonymizer::deanonymize_text(std::string_view given) const {
  // One pass over the placeholders in the text, each replaced by the value of its first pair. Replacing
  // pair after pair gives the same text unless a real value itself holds a bracket, or a placeholder is
  // not of the usual form: then it is done that way.
  bool one_pass = true;
  std::unordered_map<std::string_view, std::string_view> real_of;
  for (const auto& [real, ph] : mapping_) {
    if (real.find_first_of("[]") != std::string::npos || !RE2::FullMatch(ph, placeholder_re())) {
      one_pass = false;
      break;
    }
    real_of.emplace(ph, real);
  }
  std::string text(given);
  if (!one_pass) {
    for (const auto& [real, ph] : mapping_) replace_all(text, ph, real);
    return text;
  }
  std::string out;
  out.reserve(text.size());
  re2::StringPiece whole(text.data(), text.size()), m;
  std::size_t pos = 0, last = 0;
  while (pos < text.size() && placeholder_re().Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const std::size_t s = static_cast<std::size_t>(m.data() - text.data());
    pos = s + m.size();
    auto it = real_of.find(std::string_view(m.data(), m.size()));
    if (it == real_of.end()) continue;
    out.append(text, last, s - last);
    out += it->second;
    last = pos;
  }
  out.append(text, last);
  return out;
}

std::vector<std::string> find_all(int pattern, std::string_view text) {
  std::vector<std::string> out;
  const auto& p = patterns().at(static_cast<std::size_t>(pattern - 1));
  for (auto [s, e] : spans(p, text)) out.emplace_back(text.substr(s, e - s));
  return out;
}

}  // namespace tavlo::anon
