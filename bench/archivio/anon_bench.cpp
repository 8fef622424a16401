// The anonymiser's throughput on 40,000 characters of Italian business text against a plain RE2 scan of
// the same nine patterns (each found once over the whole text, nothing replaced), in alternating rounds
// (each the best of 7 runs of its side). Figure: our time against the scan's (target: at most 2.0, that
// is at least half the scan's speed).
#include <re2/re2.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anon/anonymizer.hpp"
#include "bench_report.hpp"

namespace {

// Whole sentences are added in turn until the count reaches `chars`, so the text can run over by
// up to one sentence. The size in bytes is larger still, since accented letters take two bytes in
// UTF-8.
std::string italian_text(std::size_t chars) {
  static const char* sentences[] = {
      "La fornitura dei materiali è prevista entro la fine del mese, salvo ritardi dovuti al trasporto. ",
      "Il contratto con la Bianchi Impianti S.r.l. prevede una penale per ogni giorno di ritardo. ",
      "Per informazioni scrivere a ufficio.acquisti@esempio.it oppure chiamare il 347 1234567. ",
      "La sede operativa si trova in Via Giuseppe Verdi 21, al secondo piano, accanto alla reception. ",
      "Il referente del progetto è l'Ing. Carlo Neri, che coordina la squadra dei tecnici. ",
      "Si allega la fattura con P.IVA IT12345678901 e il codice fiscale RSSMRA80A01H501U. ",
      "Le attività di collaudo si svolgeranno nella settimana successiva alla consegna. ",
      "Giulia Rossi seguirà la documentazione tecnica e la formazione del personale. ",
      "Il pagamento avverrà con bonifico sul conto IT60 X054 2811 1010 0000 0123 456. ",
      "Eventuali modifiche all'ordine devono essere concordate per iscritto tra le parti. ",
  };
  std::string out;
  std::size_t count = 0, i = 0;
  while (count < chars) {
    // The divisor must equal the number of sentences above; with a larger one the index would run
    // past the array.
    std::string s = sentences[i++ % 10];
    // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped. "è" is C3 A8, and only C3 counts.
    for (unsigned char c : s) count += (c & 0xC0) != 0x80;
    out += s;
  }
  return out;
}

// Calls `f` `runs` times and keeps the shortest time, so that a run slowed by other work on the
// machine doesn't set the figure. Whatever `f` changes outside itself adds up over the runs. With
// `runs` at 0 the start value 1e18 comes back.
template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e18;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string text = italian_text(40000);
  // The same nine patterns as written, on RE2 as it comes (its own ASCII classes): the floor to compare with.
  const char* names =
      "Alessandro|Alessandra|Alberto|Alessio|Andrea|Angelo|Angela|Anna|Antonio|Antonella|Arianna|Beatrice|Benedetta|"
      "Carlo|Carla|Caterina|Chiara|Claudio|Claudia|Cristian|Cristina|Daniele|Daniela|Davide|Debora|Diego|Domenico|"
      "Elena|Elisa|Elisabetta|Emanuele|Enrico|Enrica|Fabio|Fabrizio|Federico|Federica|Filippo|Francesco|Francesca|"
      "Franco|Gabriele|Gabriella|Giacomo|Gianluca|Giorgio|Giorgia|Giovanni|Giovanna|Giulio|Giulia|Giuseppe|"
      "Giuseppina|Giuliano|Ilaria|Irene|Jessica|Laura|Leonardo|Lorenzo|Luca|Lucia|Luigi|Luisa|Manuel|Marco|Marta|"
      "Maria|Mario|Marina|Martina|Massimo|Matteo|Mattia|Maurizio|Michele|Michela|Monica|Nicola|Nicoletta|Paolo|Paola|"
      "Pietro|Raffaele|Riccardo|Roberto|Roberta|Rosa|Salvatore|Sara|Serena|Silvia|Simone|Simona|Stefano|Stefania|"
      "Tommaso|Valentina|Valerio|Vincenzo|Viviana|Teresa|Tiziana|Ugo|Vittorio|Veronica";
  // The first four patterns ignore case; the others rely on capitals to tell a name from ordinary
  // words. The last is joined from three pieces: the first opens the group of names and the third
  // starts with the parenthesis that closes it, so neither is a valid pattern alone.
  std::vector<std::string> sources = {
      R"((?i)\b[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}\b)",
      R"((?i)\b[A-Z]{2}\d{2}(?:\s?[A-Z0-9]){11,30}\b)",
      R"((?i)\b[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\b)",
      R"((?i)\b(?:IT\s?)?\d{11}\b)",
      R"((?:\+39[\s.]?)?\b(?:3\d{2}|0\d{1,3})[\s.]?\d{3,4}[\s.]?\d{3,4}\b)",
      R"(\b(?:Via|Viale|Piazza|Piazzale|Corso|Vicolo|Largo|Strada|Contrada)\s+(?:[A-ZÀ-Ü][\wÀ-ÿ'.]*\s?){1,4},?\s*\d{1,4}[A-Za-z]?\b)",
      R"(\b(?:[A-ZÀ-Ü][\wÀ-ÿ&'.-]*\s){1,4}(?:S\.?r\.?l\.?s?|S\.?p\.?A\.?|S\.?n\.?c\.?|S\.?a\.?s\.?|S\.?c\.?a\.?r\.?l\.?|Soc\.\s?Coop\.?)(?:\W|$))",
      R"(\b(?:Sig\.(?:ra)?|Dott\.(?:ssa)?|Ing\.|Avv\.|Geom\.|Arch\.|Rag\.|Prof\.(?:ssa)?)\s+[A-ZÀ-Ü][a-zà-ÿ']+(?:\s[A-ZÀ-Ü][a-zà-ÿ']+)?)",
      std::string(R"(\b(?:)") + names + R"()\s+[A-ZÀ-Ü][a-zà-ÿ']+(?:\s[A-ZÀ-Ü][a-zà-ÿ']+)?\b)",
  };
  std::vector<std::unique_ptr<RE2>> scan;
  // Compiled once, before the rounds, so the scan's time holds matching only. The pointers are
  // needed because an RE2 object can be neither copied nor moved.
  for (const auto& s : sources) scan.push_back(std::make_unique<RE2>(s));
  std::size_t found = 0;
  std::string out;
  std::vector<double> ours, scans;
  tavlo::bench::alternate(
      tavlo::bench::rounds(5),
      [&] {
        ours.push_back(best_ms(7, [&] {
          // Built anew in each run, so our time includes setting up the anonymiser with its two
          // reserved terms, and no object carries over from one run to the next.
          tavlo::anon::Anonymizer a({"Progetto Orione", "Acme"});
          out = a.anonymize_text(text);
        }));
      },
      [&] {
        scans.push_back(best_ms(7, [&] {
          for (const auto& re : scan) {
            // A view on the text, made afresh for each pattern because FindAndConsume moves its
            // start past every match. No pattern here can match an empty string, so each step
            // advances and the loop ends.
            re2::StringPiece in(text);
            while (RE2::FindAndConsume(&in, *re)) ++found;
          }
        }));
      });
  (void)found;
  tavlo::bench::Report report("archivio_anon_bench");
  // Bytes per millisecond divided by 1000 are decimal megabytes per second: 42,000 bytes in 2 ms
  // are 21,000 bytes per ms, or 21.0 MB/s.
  report.note(fmt::format("anonymiser on {} bytes (40000 characters): {:.1f} MB/s", text.size(),
                          text.size() / tavlo::bench::median(ours) / 1000.0));
  report.figure("anonymiser against a plain RE2 scan", "ms", ours, scans, tavlo::bench::Better::Lower, 2.0);
  return report.finish();
}
