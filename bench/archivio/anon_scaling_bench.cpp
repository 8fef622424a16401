// How the anonymiser's time grows with its input: for each kind of text (distinct e-mails and phone
// numbers; distinct persons; prose with an e-mail every 200 characters) the same kind at 40,000 characters
// against 5,000, in alternating rounds; target: 8 times the input costs at most 10 times the time. Then
// 1,000 reserved terms over 40,000 characters (the anonymiser made with them, and the text anonymised):
// at most 100 ms, with a plain RE2 scan of the same terms' alternation over the same text measured in the
// same rounds for scale. Exits 1 on any miss.
//
//   build/bench/archivio/archivio_anon_scaling_bench
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anon/anonymizer.hpp"
#include "bench_report.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Letters for an index: distinct lower-case words, so that every value differs.
std::string letters(std::size_t i) {
  std::string out;
  do {
    out += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i);
  return out;
}

std::size_t chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string contacts(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; chars(out) < size; ++i) {
    char phone[32];
    std::snprintf(phone, sizeof phone, "347 %03zu %04zu", (i / 10000) % 1000, i % 10000);
    out += "Scrivere a ufficio." + letters(i) + "@ditta" + letters(i * 7 + 3) + ".it oppure chiamare il " + phone + ". ";
  }
  return out;
}

std::string persons(std::size_t size) {
  static const char* first[] = {"Mario", "Giulia", "Luca", "Anna", "Paolo", "Sara", "Marco", "Elena"};
  std::string out;
  for (std::size_t i = 0; chars(out) < size; ++i) {
    std::string surname = letters(i * 31 + 7);
    surname[0] = static_cast<char>(surname[0] - 32);
    out += std::string("Ha firmato ") + first[i % 8] + " Bian" + letters(i) + " con Sig. " + surname + "ini. ";
  }
  return out;
}

std::string prose(std::size_t size) {
  const std::string filler =
      "La fornitura dei materiali è prevista entro la fine del mese, salvo ritardi dovuti al trasporto, e le "
      "attività di collaudo si svolgeranno nella settimana successiva alla consegna presso la sede. ";
  std::string out;
  std::size_t i = 0;
  while (chars(out) < size) {
    out += filler.substr(0, 170);
    out += " contatto" + letters(i++) + "@esempio.it ";
  }
  return out;
}

double ms_of(const std::function<void()>& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  using tavlo::bench::Better;
  tavlo::bench::Report report("archivio_anon_scaling_bench");
  constexpr std::size_t kSmall = 5000, kLarge = 40000;
  const int rounds = tavlo::bench::rounds(7);
  struct Kind {
    const char* name;
    std::string (*make)(std::size_t);
  };
  for (const Kind& k : {Kind{"distinct e-mails and phones", contacts}, Kind{"distinct persons", persons},
                        Kind{"prose, an e-mail every 200 ch", prose}}) {
    const std::string small = k.make(kSmall), large = k.make(kLarge);
    std::vector<double> ts, tl;
    tavlo::bench::alternate(
        rounds, [&] { tl.push_back(ms_of([&] { tavlo::anon::Anonymizer().anonymize_text(large); })); },
        [&] { ts.push_back(ms_of([&] { tavlo::anon::Anonymizer().anonymize_text(small); })); }, 1);
    report.figure(std::string(k.name) + ": 40,000 ch vs 5,000", "ms", tl, ts, Better::Lower, 10.0);
  }

  // 1,000 terms, 60 of which occur, 5 times each, in 40,000 characters of prose.
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < 1000; ++i) terms.push_back("Progetto " + letters(i * 13 + 5) + " " + letters(i));
  std::string text = prose(kLarge);
  for (std::size_t i = 0, at = 100; i < 300; ++i, at += 130) text.insert(std::min(at, text.size()), " " + terms[(i % 60) * 16] + " ");
  std::string alternation;
  for (const auto& t : terms) alternation += (alternation.empty() ? "" : "|") + RE2::QuoteMeta(t);
  RE2::Options o;
  o.set_case_sensitive(false);
  o.set_max_mem(256 << 20);
  std::vector<double> ours, scan;
  std::size_t hits = 0;
  tavlo::bench::alternate(
      rounds, [&] { ours.push_back(ms_of([&] { tavlo::anon::Anonymizer(terms).anonymize_text(text); })); },
      [&] {
        scan.push_back(ms_of([&] {
          RE2 re(alternation, o);
          re2::StringPiece in(text);
          hits = 0;
          while (RE2::FindAndConsume(&in, re)) ++hits;
        }));
      },
      1);
  const auto s = tavlo::bench::spread(scan);
  report.note(fmt::format("a plain RE2 scan of the 1,000 terms' alternation over the same text ({} hits): median {:.2f} ms [{:.2f}-{:.2f}]",
                          hits, s.median, s.low, s.high));
  report.figure("1,000 terms over 40,000 ch, against 100 ms", "ms", ours, {100.0}, Better::Lower, 1.0);
  return report.finish();
}
