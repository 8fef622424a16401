// A scanned PDF (three pages that are pictures of Italian text, no text layer) through the engine, against
// tesseract run directly (-l ita) on the pages that pdftoppm renders at the same 300 dpi in grey. Prints
// both times and the similarity of the texts (1 - edit distance / longer length, white space made single
// spaces); verdict: similarity at least 0.95. Exits 1 on a miss.
//
//   build/bench/archivio/archivio_ocr_bench
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "engine_bench.hpp"

using namespace tavlo::bench;

namespace {

std::string text_pdf(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 13 Tf 50 740 Td 16 TL";
  for (const auto& l : lines) content += " (" + l + ") '";
  content += " ET";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
                                      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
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

// Pages as pictures only: each text page rendered at 150 dpi in grey and put in as an image.
std::string scanned(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string pdf = text_pdf(pages[i]);
    std::vector<char> data(pdf.begin(), pdf.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer r;
    r.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    r.set_image_format(poppler::image::format_gray8);
    poppler::image img = r.render_page(page.get(), 150, 150);
    std::string pixels;
    for (int y = 0; y < img.height(); ++y) pixels.append(img.const_data() + y * img.bytes_per_row(), static_cast<std::size_t>(img.width()));
    const std::size_t me = objects.size() + 1;
    kids += std::to_string(me) + " 0 R ";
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

std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

double similarity(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  const double longer = static_cast<double>(std::max(a.size(), b.size()));
  return longer == 0 ? 1.0 : 1.0 - prev[b.size()] / longer;
}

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
  fs::path root = fs::temp_directory_path() / ("tavlo-ocr-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "in");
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

  // Tesseract on pdftoppm's pages.
  auto t0 = Clock::now();
  run("pdftoppm -r 300 -gray -png '" + pdf.string() + "' '" + (root / "page").string() + "'");
  std::string direct;
  std::vector<fs::path> pngs;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().extension() == ".png") pngs.push_back(e.path());
  std::sort(pngs.begin(), pngs.end());
  for (const auto& p : pngs) direct += run("OMP_THREAD_LIMIT=1 tesseract '" + p.string() + "' - -l ita 2>/dev/null") + "\n";
  const double direct_ms = ms_since(t0);

  // The engine.
  auto engine = Engine::start(root);
  if (!engine) {
    std::printf("the engine did not start\n");
    return 1;
  }
  const std::string nb = engine->notebook();
  Client c(engine->token);
  t0 = Clock::now();
  const std::string body = json{{"paths", {pdf.string()}}}.dump();
  c.request(engine->base + "/api/notebooks/" + nb + "/paths", &body);
  const std::string id = json::parse(c.body)[0]["document"]["id"];
  std::string status;
  for (auto deadline = Clock::now() + std::chrono::minutes(5); Clock::now() < deadline;) {
    c.request(engine->base + "/api/notebooks/" + nb + "/documents");
    for (const auto& d : json::parse(c.body, nullptr, false))
      if (d["id"] == id) status = d["status"];
    if (status == "ready" || status == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double engine_ms = ms_since(t0);
  c.request(engine->base + "/api/documents/" + id + "/text");
  const std::string ours = json::parse(c.body, nullptr, false).value("text", "");
  const double sim = similarity(squeeze(ours), squeeze(direct));
  const bool ok = status == "ready" && sim >= 0.95;
  std::printf("scanned PDF of %zu pages: engine %.0f ms (%s), tesseract on pdftoppm's pages %.0f ms; similarity %.3f (target 0.95) %s\n",
              pages.size(), engine_ms, status.c_str(), direct_ms, sim, ok ? "ok" : "MISS");
  fs::remove_all(root);
  std::printf("verdict: %s\n", ok ? "ok" : "MISS");
  return ok ? 0 : 1;
}
