// The anonymiser: what it hides, how it numbers, what it gives back, and the matching rules underneath.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "anon/anonymizer.hpp"

using tavlo::anon::Anonymizer;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

TEST(Anonymizer, TextsWithoutReservedTerms) {
  struct Case {
    std::string given, hidden;
    Pairs mapping;
  } cases[] = {
      {"ACME S.r.l., Via Roma 12, 00100 Roma", "[AZIENDA_1]., [INDIRIZZO_1], 00100 Roma",
       {{"Via Roma 12", "[INDIRIZZO_1]"}, {"ACME S.r.l", "[AZIENDA_1]"}}},
      {"Fornitore: Bianchi Impianti S.n.c.; referente Ing. Carlo Neri", "Fornitore: [AZIENDA_1].; referente [PERSONA_1]",
       {{"Bianchi Impianti S.n.c", "[AZIENDA_1]"}, {"Ing. Carlo Neri", "[PERSONA_1]"}}},
      {"P.IVA IT12345678901, tel. +39 347 1234567", "P.IVA [PIVA_1], tel. [TELEFONO_1]",
       {{"IT12345678901", "[PIVA_1]"}, {"+39 347 1234567", "[TELEFONO_1]"}}},
      {"IBAN IT60 X054 2811 1010 0000 0123 456, CF RSSMRA80A01H501U", "IBAN [IBAN_1], CF [CF_1]",
       {{"IT60 X054 2811 1010 0000 0123 456", "[IBAN_1]"}, {"RSSMRA80A01H501U", "[CF_1]"}}},
      {"Gentile Dott.ssa Maria Bianchi, la sig.ra Giulia Neri ha scritto a Giuliano Verdi",
       "Gentile [PERSONA_1], la sig.ra [PERSONA_2] ha scritto a [PERSONA_3]",
       {{"Dott.ssa Maria Bianchi", "[PERSONA_1]"}, {"Giulia Neri", "[PERSONA_2]"}, {"Giuliano Verdi", "[PERSONA_3]"}}},
      {"Sig. Rossi, poi Sig. Rossi Bianchi", "[PERSONA_1], poi [PERSONA_1] Bianchi",
       {{"Sig. Rossi", "[PERSONA_1]"}, {"Sig. Rossi Bianchi", "[PERSONA_2]"}}},
      {"Scrivi a mario.rossi@example.it o a MARIO.ROSSI@EXAMPLE.IT", "Scrivi a [EMAIL_1] o a [EMAIL_1]",
       {{"mario.rossi@example.it", "[EMAIL_1]"}}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Anonymizer a;
    const std::string hidden = a.anonymize_text(c.given);
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(a.mapping(), c.mapping);
  }
  // Restoring writes the spelling met first, in both places; the final dot stays outside the value.
  Anonymizer a;
  EXPECT_EQ(a.deanonymize_text(a.anonymize_text("x@y.it e X@Y.IT")), "x@y.it e x@y.it");
  Anonymizer b;
  const std::string acme = "ACME S.r.l., Via Roma 12, 00100 Roma";
  EXPECT_EQ(b.deanonymize_text(b.anonymize_text(acme)), acme);
}

TEST(Anonymizer, ReservedTerms) {
  struct Case {
    std::vector<std::string> terms;
    std::string given, hidden, restored;
  } cases[] = {
      {{"  Progetto Alfa  ", "ab", "Alfa"}, "Il progetto alfa e Alfa; Alfabeto",
       "Il [RISERVATO_1] e [RISERVATO_2]; [RISERVATO_2]beto", "Il Progetto Alfa e Alfa; Alfabeto"},
      {{"ACME S.p.A."}, "acme s.p.a. e ACME S.p.A.", "[RISERVATO_1] e [RISERVATO_1]", "ACME S.p.A e ACME S.p.A"},
      {{"Rossi"}, "Mario Rossi", "Mario [RISERVATO_1]", "Mario Rossi"},
      // A term that a placeholder made earlier spells inside it is not looked for there: the placeholder
      // of the longer term stays whole and comes back.
      {{"Progetto RISERVATO", "ISERVAT"}, "Progetto Riservato", "[RISERVATO_1]", "Progetto RISERVATO"},
      {{"Orione", "RISERVATO_1"}, "Orione e RISERVATO_1", "[RISERVATO_2] e [RISERVATO_1]", "Orione e RISERVATO_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Anonymizer a(c.terms);
    const std::string hidden = a.anonymize_text(c.given);
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(a.deanonymize_text(hidden), c.restored);
  }
}

TEST(Anonymizer, UsableTermsAndNormalisedValues) {
  using tavlo::anon::usable_terms;
  // Two characters go even when they take four bytes; longest in bytes first, stable among equals.
  EXPECT_EQ(usable_terms({"àè", "  abc ", "xyz", "lunghissimo", "", "  "}),
            (std::vector<std::string>{"lunghissimo", "abc", "xyz"}));
  EXPECT_EQ(usable_terms({"ààà", "abcd"}), (std::vector<std::string>{"ààà", "abcd"}));
  EXPECT_EQ(tavlo::anon::normalise_value("  S.r.l.,;: "), "S.r.l");
  EXPECT_EQ(tavlo::anon::normalise_value("a . "), "a");
  // Unicode white space at both ends goes, inside stays; a lone space or nothing gives nothing.
  EXPECT_EQ(tavlo::anon::normalise_value("\u00A0\t Mario\u3000Rossi,\u2029\u0085"), "Mario\u3000Rossi");
  EXPECT_EQ(tavlo::anon::normalise_value("\u202F"), "");
  EXPECT_EQ(tavlo::anon::normalise_value(""), "");
  EXPECT_EQ(tavlo::anon::normalise_value("Città\u00A0"), "Città");
}

TEST(Anonymizer, NumbersPerCategoryAndRestoresOnlyItsOwnPlaceholders) {
  Anonymizer a;
  // The title is anonymised first: its values get the first numbers, and keep them in the text.
  EXPECT_EQ(a.anonymize_text("Offerta per Ing. Carlo Neri"), "Offerta per [PERSONA_1]");
  EXPECT_EQ(a.anonymize_text("Ing. Carlo Neri e Marco Verdi, info@acme.it"), "[PERSONA_1] e [PERSONA_2], [EMAIL_1]");
  EXPECT_EQ(a.deanonymize_text("[PERSONA_2] [persona_1] [PERSONA_7] [EMAIL_1]"), "Marco Verdi [persona_1] [PERSONA_7] info@acme.it");
  // A map written before continues its numbering.
  Anonymizer b;
  b.restore({{"Acme", "[AZIENDA_3]"}, {"x@y.it", "[EMAIL_1]"}});
  EXPECT_EQ(b.placeholder_for("AZIENDA", "Beta"), "[AZIENDA_4]");
  EXPECT_EQ(b.placeholder_for("PERSONA", "acme"), "[AZIENDA_3]");
}

// The matching rules: Unicode classes for \d, \s, \w and \b, simple case folding under (?i), leftmost-first.
TEST(AnonymizerPatterns, UnicodeRules) {
  struct Case {
    int pattern;
    std::string text;
    std::vector<std::string> matches;
  } cases[] = {
      // \d is any decimal digit: Arabic-Indic digits make a VAT number.
      {4, "n. ١٢٣٤٥٦٧٨٩٠١ fine", {"١٢٣٤٥٦٧٨٩٠١"}},
      // \b sees accented letters as word characters: no boundary inside "città12345678901".
      {4, "città12345678901", {}},
      {4, "è 12345678901.", {"12345678901"}},
      // \s is Unicode white space: a no-break space between the parts of a phone number.
      {5, "tel. 347\u00A01234567", {"347\u00A01234567"}},
      {5, "tel. +39\u2009347 1234567", {"+39\u2009347 1234567"}},
      // "+39" glued to the number has no boundary before the digits: the number stands alone.
      {5, "+393471234567", {}},
      {5, "x3471234567", {}},
      // A trailing boundary after a word character: an accented letter goes on with the word.
      {1, "mario@rossi.itè", {}},
      {1, "mario@rossi.it, poi", {"mario@rossi.it"}},
      // (?i) is simple case folding: the Kelvin sign folds to k, the long s to s.
      {1, "\u212A@ex.it", {"\u212A@ex.it"}},
      {1, "mario@\u017Fito.it", {"mario@\u017Fito.it"}},
      // Case-sensitive patterns: a title or a street word counts only with its capital.
      {8, "il dott. Mario Rossi", {}},
      {6, "in via Roma 3 e in Via Roma 3", {"Via Roma 3"}},
      // \W and $ end a company name; the character after it belongs to the match.
      {7, "Rossi Impianti S.r.l. fine", {"Rossi Impianti S.r.l. "}},
      {7, "Rossi Impianti S.r.l", {"Rossi Impianti S.r.l"}},
      // Leftmost-first: "Sig." before "Sig.ra" in order, so "Sig.ra" is taken through its optional part.
      {8, "Sig.ra Anna Neri", {"Sig.ra Anna Neri"}},
      // First names: the list's order decides between Giulia and Giuliano, and the boundary stops "Giulia"
      // inside "Giuliano".
      {9, "Giuliano Verdi", {"Giuliano Verdi"}},
      {9, "Giulianella Verdi", {}},
      // À-Ü is a range of code points: Ö is inside, and so is the multiplication sign.
      {9, "Marco Özil", {"Marco Özil"}},
      // The closing boundary as a backtracking engine places it: a name ends in an apostrophe only before
      // a word character, and otherwise before the apostrophe.
      {9, "Marco Dell', poi", {"Marco Dell"}},
      {9, "Marco Dell'", {"Marco Dell"}},
      {9, "Marco Dell'Acqua e", {"Marco Dell'"}},
      {9, "Anna Neri's car", {"Anna Neri's"}},
      {9, "Luca Bianchi D'Amico", {"Luca Bianchi D'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pattern) + ": " + c.text);
    EXPECT_EQ(tavlo::anon::find_all(c.pattern, c.text), c.matches);
  }
}

// Several values and terms whose matches overlap: replaced as replacing one after another in their order
// does, which a single pass over their alternation would not (the later one starts first there).
TEST(Anonymizer, OverlappingValuesAndTermsFollowTheirOrder) {
  // "Luisa Bianchi" comes first; "Maria Luisa" and "Maria Luisa Bianchi" after it; in the last line the
  // first value, standing inside the later ones, is replaced there first.
  Anonymizer a;
  EXPECT_EQ(a.anonymize_text("Luisa Bianchi; poi Maria Luisa. E Maria Luisa Bianchi."),
            "[PERSONA_1]; poi [PERSONA_2]. E Maria [PERSONA_1].");
  EXPECT_EQ(a.mapping(), (Pairs{{"Luisa Bianchi", "[PERSONA_1]"}, {"Maria Luisa", "[PERSONA_2]"},
                                {"Maria Luisa Bianchi", "[PERSONA_3]"}}));
  // Terms, longest first: "Beta Gamma Delta" goes before "Alfa Beta", which begins earlier in the text.
  Anonymizer t({"Alfa Beta", "Beta Gamma Delta"});
  EXPECT_EQ(t.anonymize_text("Alfa Beta Gamma Delta, Alfa Beta"), "Alfa [RISERVATO_1], [RISERVATO_2]");
  // A term in another case, also outside ASCII, is the term; its placeholder comes back as written.
  Anonymizer u({"Città Alta", "Piazza"});
  const std::string hidden = u.anonymize_text("CITTÀ ALTA e città alta, piazza");
  EXPECT_EQ(hidden, "[RISERVATO_1] e [RISERVATO_1], [RISERVATO_2]");
  EXPECT_EQ(u.deanonymize_text(hidden), "Città Alta e Città Alta, Piazza");
}

// Linear-time matching: input made to stall a backtracking engine goes through quickly.
TEST(AnonymizerPatterns, HostileInputDoesNotStall) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "a.";
  text += "@";
  for (int i = 0; i < 20000; ++i) text += "Aa ";
  Anonymizer a;
  const std::string hidden = a.anonymize_text(text);
  EXPECT_EQ(hidden.size(), text.size());
}

}  // namespace
