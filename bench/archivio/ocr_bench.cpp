// A scanned PDF (three pages that are pictures of Italian text, no text layer) through the engine, against
// tesseract run directly (-l ita) on the pages that pdftoppm renders at the same 300 dpi in grey, in
// alternating rounds (one engine, the PDF added again each round). Figures: the similarity of the engine's
// text to tesseract's (1 - edit distance / longer length, white space made single spaces), at least 0.95;
// the time from the add to the document "ready" against pdftoppm and tesseract's, at most 1.2 times (the
// same rendering and the same recognition, in the engine's process). Exits 1 on a miss.
//
//   build/bench/archivio/archivio_ocr_bench
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "bench_report.hpp"
#include "engine_bench.hpp"

using namespace tavlo::bench;

namespace {

// Builds a one-page PDF by hand: a body of five numbered objects, then the table of their byte
// offsets, then the trailer. The lines go in as they are, between parentheses, so they must hold
// no backslash and no unbalanced parenthesis, and only plain ASCII, since each byte is drawn as
// one WinAnsi character.
std::string text_pdf(const std::vector<std::string>& lines) {
  // The ' operator moves down by the leading (16 points) before it draws, so the first line sits
  // at 740 - 16 = 724, the second at 708.
  std::string content = "BT /F1 13 Tf 50 740 Td 16 TL";
  for (const auto& l : lines) content += " (" + l + ") '";
  content += " ET";
  // An object's number is its place in this list plus one, and the references rely on it: "4 0 R"
  // is the page, at index 3, and "5 0 R" its content stream, at index 4. Moving an entry means
  // renumbering the references.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
                                      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the first digit of "N 0
    // obj".
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // Object 0 is the head of the free list, hence one entry more than there are objects: "0 6" for
  // five.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, the space before the newline included, because readers
    // find an entry by multiplying its number by 20.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Pages as pictures only: each text page rendered at 150 dpi in grey and put in as an image.
std::string scanned(const std::vector<std::vector<std::string>>& pages) {
  // The page tree must be object 2, but its list of pages is known only after the loop, so an
  // empty string holds its place until then.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string pdf = text_pdf(pages[i]);
    // load_from_data takes over the bytes of the vector it is given, so it gets a copy of its own.
    std::vector<char> data(pdf.begin(), pdf.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer r;
    r.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    r.set_image_format(poppler::image::format_gray8);
    poppler::image img = r.render_page(page.get(), 150, 150);
    std::string pixels;
    // Rows are copied one by one because a row in memory may be padded beyond its pixels, while
    // the PDF image wants exactly width times height bytes. At 150 dpi a page of 612 x 792 points
    // gives 1275 x 1650 pixels, one byte each.
    for (int y = 0; y < img.height(); ++y) pixels.append(img.const_data() + y * img.bytes_per_row(), static_cast<std::size_t>(img.width()));
    // Each page adds three objects in a row: the page (me), its content (me + 1) and its image (me
    // + 2). The first page is therefore 3, 4, 5 and the second 6, 7, 8; the pushes below must keep
    // this order.
    const std::size_t me = objects.size() + 1;
    kids += std::to_string(me) + " 0 R ";
    // An image is drawn in a unit square, so the matrix stretches it to the whole 612 x 792 page.
    std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " + std::to_string(me + 2) +
                      " 0 R >> >> /Contents " + std::to_string(me + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(img.width()) + " /Height " + std::to_string(img.height()) +
                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels +
                      "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Turns each run of white space into one space and drops it at both ends: " a \n b " becomes "a
// b". Differences in line breaks and page ends then cost nothing in the similarity.
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The cast is needed because isspace is undefined for negative values, which the bytes of
    // accented letters can be where char is signed.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Edit distance kept in two rows: prev[j] is the cost of turning the first i - 1 bytes of a into
// the first j of b. "casa" against "cassa" has distance 1 over length 5, so 0.8. It compares
// bytes, not letters, and two empty texts count as equal.
double similarity(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap the finished row is in prev, which is why the result is read from prev and
    // not from cur.
    std::swap(prev, cur);
  }
  const double longer = static_cast<double>(std::max(a.size(), b.size()));
  return longer == 0 ? 1.0 : 1.0 - prev[b.size()] / longer;
}

// Returns what the command writes to its standard output, read until it closes; empty if the pipe
// cannot be opened.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

int main() {
  Report report("archivio_ocr_bench");
  Scratch root("tavlo-ocr-bench");
  fs::create_directories(root / "in");
  // The text has no accents ("sara", "e fissato") because text_pdf writes one byte per character.
  const std::vector<std::vector<std::string>> pages = {
      {"CONTRATTO DI MANUTENZIONE ANNUALE", "Tra la ditta Officina Rossi e lo Studio Bianchi si conviene quanto segue.",
       "La manutenzione dell'impianto termico sara eseguita ogni tre mesi da un tecnico abilitato.",
       "Il corrispettivo annuo e fissato in euro 1.200, da pagare in due rate semestrali."},
      {"CONDIZIONI GENERALI", "Eventuali interventi straordinari saranno concordati per iscritto tra le parti.",
       "Il contratto si rinnova di anno in anno salvo disdetta inviata con tre mesi di anticipo.",
       "Per ogni controversia e competente il foro di Perugia."},
      {"ALLEGATO A: ELENCO DEGLI IMPIANTI", "Caldaia a condensazione, centrale termica del piano terra.",
       "Pompa di calore per il riscaldamento degli uffici del primo piano.", "Impianto di ventilazione della sala riunioni."}};
  const fs::path pdf = root / "in/scansione.pdf";
  write_file(pdf, scanned(pages));

  auto engine = Engine::start(root.path());
  if (!engine) {
    report.failed("scanned PDF through the engine", "the engine did not start");
    return report.finish();
  }
  const std::string nb = engine->notebook();
  Client c(engine->token);
  std::vector<double> engine_ms, direct_ms, similarity_of;
  // direct holds the text of the latest direct run, which through_engine compares against;
  // failure, once set, makes later engine runs return at once and replaces the figures with a
  // failed report.
  std::string direct, failure;
  int round = 0;
  bool keep = false;  // the first run of each side warms up: the engine's OCR loads its language once
  auto through_engine = [&] {
    if (!failure.empty()) return;
    auto t0 = Clock::now();
    const std::string body = json{{"paths", {pdf.string()}}}.dump();
    c.request(engine->base + "/api/notebooks/" + nb + "/paths", &body);
    auto added = json::parse(c.body, nullptr, false);
    if (!added.is_array() || added.empty() || !added[0].contains("document")) {
      failure = "POST paths: " + c.body;
      return;
    }
    const std::string id = added[0]["document"]["id"];
    std::string status;
    // Polls until the document is "ready" or "error", or 5 minutes pass. The 20 ms pause, and the
    // list request itself, can add to the measured time.
    for (auto deadline = Clock::now() + std::chrono::minutes(5); Clock::now() < deadline;) {
      c.request(engine->base + "/api/notebooks/" + nb + "/documents");
      for (const auto& d : json::parse(c.body, nullptr, false))
        if (d["id"] == id) status = d["status"];
      if (status == "ready" || status == "error") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status != "ready") {
      failure = "the document is " + (status.empty() ? std::string("missing") : status);
      return;
    }
    // Timed before the text is fetched, so neither that request nor the comparison counts.
    if (keep) engine_ms.push_back(ms_since(t0));
    c.request(engine->base + "/api/documents/" + id + "/text");
    const std::string ours = json::parse(c.body, nullptr, false).value("text", "");
    if (keep) similarity_of.push_back(similarity(squeeze(ours), squeeze(direct)));
  };
  auto directly = [&] {
    // Tesseract on pdftoppm's pages.
    const fs::path out = root / ("pages-" + std::to_string(round++));
    fs::create_directories(out);
    auto t0 = Clock::now();
    // The paths stand in single quotes, so they must not contain one.
    run("pdftoppm -r 300 -gray -png '" + pdf.string() + "' '" + (out / "page").string() + "'");
    std::vector<fs::path> pngs;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".png") pngs.push_back(e.path());
    // Directory order is unspecified; sorting by name puts the pages back in order, as the text is
    // compared as a whole.
    std::sort(pngs.begin(), pngs.end());
    std::string text;
    for (const auto& p : pngs) text += run("OMP_THREAD_LIMIT=1 tesseract '" + p.string() + "' - -l ita 2>/dev/null") + "\n";
    if (keep) direct_ms.push_back(ms_since(t0));
    direct = text;
  };
  // The direct side goes first so that the engine's first run already has a text to compare with.
  directly();
  through_engine();
  keep = true;
  alternate(rounds(3), through_engine, directly);
  if (!failure.empty()) {
    report.failed("scanned PDF through the engine", failure);
    return report.finish();
  }
  report.figure("scanned PDF: similarity to tesseract on pdftoppm's pages", "share", similarity_of, {1.0}, Better::Higher, 0.95);
  report.figure("scanned PDF of 3 pages: engine vs pdftoppm + tesseract", "ms", engine_ms, direct_ms, Better::Lower, 1.2);
  return report.finish();
}
