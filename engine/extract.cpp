/*
 * Turns a document, given as a file or a link, into tidied text and a list of passages for one of
 * several kinds. Extensions choose the kind, the kind chooses a reader, and the text formats, PDF,
 * DOCX, images, audio and web pages all end in the same step, which tidies each page and cuts it
 * into passages. PDF pages without text and images share one OCR engine per thread. Failures come
 * back as short messages in the engine's language, which can later be matched against a table and
 * put into the other language.
 */
#include "extract.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>

#include "platform/process.hpp"

namespace tavlo::engine {
namespace {

// Italian is the fallback: every language value other than exactly "en" gets the first text.
std::string say(const Readers& r, const char* it, const char* en) { return r.language == "en" ? en : it; }

// Every text a reader gives, in both languages: a document's error is stored as the engine said it, and
// shown in the language the engine runs in now (`localized`). "{}" stands for a number or a reason,
// itself one of these texts or a number.
struct Said {
  const char* it;
  const char* en;
};
// The readers spell these texts out again at the places where they fail, so the two copies must
// stay identical. A message whose wording is missing here passes through localized unchanged.
constexpr Said kSaid[] = {
    {"PDF non leggibile", "unreadable PDF"},
    {"PDF protetto da password", "password-protected PDF"},
    {"pagina {} non leggibile", "page {} unreadable"},
    {"DOCX non leggibile", "unreadable DOCX"},
    {"DOCX troppo grande", "DOCX too large"},
    {"DOCX senza testo del documento", "DOCX without a document body"},
    {"immagine non leggibile", "unreadable image"},
    {"riconoscimento del testo non disponibile", "text recognition unavailable"},
    {"riconoscimento del testo non riuscito", "text recognition failed"},
    {"pacchetto audio non installato", "audio pack not installed"},
    {"trascrizione non avviata", "transcription did not start"},
    {"trascrizione troppo lunga", "transcription took too long"},
    {"trascrizione non riuscita", "transcription failed"},
    {"file non leggibile", "unreadable file"},
    {"formato non supportato", "unsupported format"},
    {"collegamento non raggiungibile: {}", "link unreachable: {}"},
    {"collegamento non raggiungibile", "link unreachable"},
    {"il collegamento ha risposto {}", "the link answered {}"},
    {"contenuto del collegamento non supportato", "unsupported link content"},
    {"indirizzo sconosciuto", "unknown address"},
    {"connessione rifiutata", "connection refused"},
    {"tempo scaduto", "timed out"},
    {"connessione sicura non riuscita", "secure connection failed"},
    {"troppi rinvii", "too many redirects"},
    {"pagina troppo grande", "page too large"},
    {"errore di rete", "network error"},
};

// Why a link could not be fetched, in the engine's language (the HTTP client's own texts are English).
std::string network_reason(const Readers& r, CURLcode rc) {
  // CURLE_WRITE_ERROR can be read as "too large" because collect provokes it by refusing data
  // beyond its limit. A transfer stopped through keep_going has no case of its own and ends in the
  // default.
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return say(r, "indirizzo sconosciuto", "unknown address");
    case CURLE_COULDNT_CONNECT: return say(r, "connessione rifiutata", "connection refused");
    case CURLE_OPERATION_TIMEDOUT: return say(r, "tempo scaduto", "timed out");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return say(r, "connessione sicura non riuscita", "secure connection failed");
    case CURLE_TOO_MANY_REDIRECTS: return say(r, "troppi rinvii", "too many redirects");
    case CURLE_WRITE_ERROR: return say(r, "pagina troppo grande", "page too large");
    default: return say(r, "errore di rete", "network error");
  }
}

// One reader's OCR engine per thread, made once for its language: a scanned PDF has many pages.
tesseract::TessBaseAPI* ocr_for(const Readers& r) {
  struct Ocr {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string language;
    bool failed = false;
  };
  // Being thread_local, the engine needs no lock, and each reading thread loads its own language
  // data once. A change of language replaces the engine held by that thread.
  thread_local Ocr ocr;
  const std::string language = r.language == "en" ? "eng" : "ita";
  if (ocr.api && ocr.language == language) return ocr.api.get();
  // A failed start is remembered for its language, so a scan of hundreds of pages does not try to
  // load the missing data again for each page.
  if (ocr.failed && ocr.language == language) return nullptr;
  ocr.api = std::make_unique<tesseract::TessBaseAPI>();
  ocr.language = language;
  ocr.failed = false;
  // English data stands in when the wanted language cannot be loaded. The language field still
  // holds the wanted one, so the next call finds this engine in the cache instead of trying again.
  if (ocr.api->Init(nullptr, language.c_str()) != 0 && ocr.api->Init(nullptr, "eng") != 0) {
    ocr.api.reset();
    ocr.failed = true;
    return nullptr;
  }
  return ocr.api.get();
}

// The text of a page that is an image: rendered at 300 dpi in shades of grey, then read by tesseract.
std::optional<std::string> ocr_page(const Readers& r, poppler::page& page) {
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_gray8);
  poppler::image img = renderer.render_page(&page, 300, 300);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0) return std::nullopt;
  auto* api = ocr_for(r);
  if (!api) return std::nullopt;
  // One byte per pixel matches the gray8 format set above. The row length is passed separately
  // because rows may be padded beyond the image's width.
  api->SetImage(reinterpret_cast<const unsigned char*>(img.const_data()), img.width(), img.height(), 1, img.bytes_per_row());
  // Raw pixels carry no resolution, so tesseract is told the 300 dpi used for rendering.
  api->SetSourceResolution(300);
  // GetUTF8Text hands over an array made with new[], hence the array form of unique_ptr. Clear
  // then drops the page's image and results but keeps the loaded language for the next page.
  std::unique_ptr<char[]> text(api->GetUTF8Text());
  api->Clear();
  if (!text) return std::nullopt;
  return std::string(text.get());
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The error text only marks the failure; the callers replace it with a message in the engine's
// language. An empty file is not an error and gives an empty string.
std::expected<std::string, std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string("open"));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Checks strictly, sequence by sequence: n is the number of continuation bytes the lead byte calls
// for. Leads 0xC0 and 0xC1 are refused because they could only encode ASCII in an overlong form.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the text
    // is refused before its bytes are read.
    if (i + n >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte rules out what the lead byte alone lets through: overlong forms after E0 and
    // F0, surrogates after ED (ED A0 80 would be U+D800), and values above U+10FFFF after F4.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90))
      return false;
    i += n + 1;
  }
  return true;
}

void append_utf8(std::string& out, unsigned long cp) {
  // Zero, surrogates and values beyond Unicode become U+FFFD, so whatever number a character
  // reference holds, the output stays valid UTF-8. For example 0x20AC is written as the three
  // bytes E2 82 AC.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// XML and HTML character references: the five names, numeric forms, and a few common HTML names.
std::string decode_entities(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"amp", "&"},       {"lt", "<"},        {"gt", ">"},        {"quot", "\""},     {"apos", "'"},
      {"nbsp", "\xC2\xA0"}, {"egrave", "è"},  {"eacute", "é"},    {"agrave", "à"},    {"ograve", "ò"},
      {"ugrave", "ù"},    {"igrave", "ì"},    {"rsquo", "’"},     {"lsquo", "‘"},     {"hellip", "…"},
      {"ndash", "–"},     {"mdash", "—"},     {"laquo", "«"},     {"raquo", "»"},     {"euro", "€"}};
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    auto semi = s.find(';', i);
    // A semicolon more than ten bytes away is taken as unrelated to this ampersand, which is then
    // kept as text. "AT&T" therefore survives as it is.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (!name.empty() && name[0] == '#') {
      unsigned long cp = 0;
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::string digits(name.substr(hex ? 2 : 1));
      // At most seven digits, all checked beforehand, keep stoul from throwing or overflowing. A
      // value such as FFFFFFF still gets through and becomes U+FFFD in append_utf8.
      if (!digits.empty() && digits.size() <= 7 &&
          std::all_of(digits.begin(), digits.end(), [&](char c) { return hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)); })) {
        cp = std::stoul(digits, nullptr, hex ? 16 : 10);
        append_utf8(out, cp);
        done = true;
      }
    } else {
      for (auto& [n, v] : names) {
        if (n == name) {
          out += v;
          done = true;
          break;
        }
      }
    }
    // Jumping to the semicolon lets the loop's own increment step past it. An unknown reference
    // gives back only its ampersand, and the following turns copy the rest of it literally.
    if (done) i = semi;
    else out += '&';
  }
  return out;
}

// Runs of blanks become one space; more than two line breaks become two; the ends are trimmed.
std::string tidy(std::string_view s) {
  std::string out;
  int newlines = 0;
  bool space = false;
  for (char c : s) {
    if (c == '\n') {
      ++newlines;
      space = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    if (!out.empty()) {
      if (newlines) out.append(std::min(newlines, 2), '\n');
      else if (space) out += ' ';
    }
    newlines = 0;
    space = false;
    out += c;
  }
  return out;
}

// The common last step of the readers. Passages are cut page by page, so none spans two pages.
// Unpaged sources mark their passages with page 0 and leave page_count unset. No path here returns
// an error.
std::expected<Extracted, std::string> pages_to_extracted(const std::vector<std::string>& pages, bool paged) {
  Extracted e;
  int n = 0;
  for (const auto& p : pages) {
    // Counted before the text is looked at, so a blank page still takes its number and later
    // passages keep the page they are really on.
    ++n;
    std::string page = tidy(p);
    if (!e.text.empty() && !page.empty()) e.text += "\n\n";
    e.text += page;
    auto parts = split_passages(page, paged ? n : 0);
    e.passages.insert(e.passages.end(), parts.begin(), parts.end());
  }
  if (paged) e.page_count = static_cast<int>(pages.size());
  return e;
}

std::expected<Extracted, std::string> read_pdf_bytes(const Readers& r, const std::string& bytes) {
  // poppler takes a pointer to a modifiable vector of char, so the bytes are copied into one
  // first.
  std::vector<char> data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
  if (!doc) return std::unexpected(say(r, "PDF non leggibile", "unreadable PDF"));
  if (doc->is_locked()) return std::unexpected(say(r, "PDF protetto da password", "password-protected PDF"));
  std::vector<std::string> pages;
  for (int i = 0; i < doc->pages(); ++i) {
    // Checked before each page, since OCR can make a single document slow. A stop ends the read
    // with the unreadable-PDF message and discards the pages already read.
    if (r.stop && r.stop->load()) return std::unexpected(say(r, "PDF non leggibile", "unreadable PDF"));
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) {
      // A page poppler cannot create becomes an empty one, which keeps the numbering of those
      // after it. A failed OCR, by contrast, fails the whole document.
      pages.emplace_back();
      continue;
    }
    auto utf8 = page->text().to_utf8();
    std::string text(utf8.begin(), utf8.end());
    // A page without a text layer is a scan: its picture is read.
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
      auto read = ocr_page(r, *page);
      if (!read)
        return std::unexpected(r.language == "en" ? "page " + std::to_string(i + 1) + " unreadable"
                                                  : "pagina " + std::to_string(i + 1) + " non leggibile");
      text = std::move(*read);
    }
    pages.push_back(std::move(text));
  }
  return pages_to_extracted(pages, true);
}

// A DOCX is a zip whose body sits in word/document.xml. Entries are skipped until that one turns
// up, and it alone gives the text, so headers, footers and notes stored in other entries are not
// read. The archive is freed on every return by its deleter.
std::expected<Extracted, std::string> read_docx(const Readers& r, const std::filesystem::path& file) {
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(say(r, "DOCX non leggibile", "unreadable DOCX"));
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    if (!name || std::string_view(name) != "word/document.xml") {
      archive_read_data_skip(a.get());
      continue;
    }
    std::string xml;
    char buf[64 * 1024];
    la_ssize_t n;
    while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0) {
      xml.append(buf, static_cast<std::size_t>(n));
      // The limit applies to unpacked bytes and is tested while they arrive, because a small
      // archive can expand to far more than its own size.
      if (xml.size() > 256u * 1024 * 1024) return std::unexpected(say(r, "DOCX troppo grande", "DOCX too large"));
    }
    if (n < 0) return std::unexpected(say(r, "DOCX non leggibile", "unreadable DOCX"));
    return pages_to_extracted({docx_xml_to_text(xml)}, false);
  }
  return std::unexpected(say(r, "DOCX senza testo del documento", "DOCX without a document body"));
}

std::expected<Extracted, std::string> read_image(const Readers& r, const std::filesystem::path& file) {
  // pixDestroy wants the address of the pointer, which unique_ptr does not pass to a deleter, so a
  // small lambda adapts it.
  std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(file.c_str()), [](Pix* p) { pixDestroy(&p); });
  if (!pix) return std::unexpected(say(r, "immagine non leggibile", "unreadable image"));
  auto* api = ocr_for(r);
  if (!api) return std::unexpected(say(r, "riconoscimento del testo non disponibile", "text recognition unavailable"));
  api->SetImage(pix.get());
  std::unique_ptr<char[]> text(api->GetUTF8Text());
  api->Clear();
  if (!text) return std::unexpected(say(r, "riconoscimento del testo non riuscito", "text recognition failed"));
  return pages_to_extracted({text.get()}, false);
}

// Runs the whisper-cli program from the audio folder on the file and takes its standard output as
// the transcript. Audio and video both arrive here.
std::expected<Extracted, std::string> read_audio(const Readers& r, const std::filesystem::path& file) {
  if (!r.audio_dir) return std::unexpected(say(r, "pacchetto audio non installato", "audio pack not installed"));
  auto cli = *r.audio_dir / "whisper-cli";
  if (!std::filesystem::exists(cli))
    return std::unexpected(say(r, "pacchetto audio non installato", "audio pack not installed"));
  platform::ProcessOptions o;
  o.program = cli;
  o.args = {"-l", r.language, "-nt", "-f", file.string()};
  std::error_code ec;
  // The first matching model in directory order is used, and that order is unspecified when there
  // are several. A models folder that cannot be opened only sets ec and leaves the loop empty; the
  // program is then started without -m.
  for (const auto& m : std::filesystem::directory_iterator(r.models_dir, ec)) {
    auto name = m.path().filename().string();
    if (name.starts_with("ggml-") && name.ends_with(".bin")) {
      // Inserted at the front, giving for example: -m model, -l it, -nt, -f file.
      o.args.insert(o.args.begin(), {"-m", m.path().string()});
      break;
    }
  }
  o.err = platform::Stdio::Null;
  auto child = platform::Process::spawn(o);
  if (!child) return std::unexpected(say(r, "trascrizione non avviata", "transcription did not start"));
  std::string out;
  // The transcript arrives on standard output; the read ends when the program ends (or an hour passes).
  platform::read_all(child->take_stdout(), out, child->exit_fd());
  auto status = child->wait_for(std::chrono::hours(1));
  // No status means the wait ran out; the whole process tree is then killed so that nothing keeps
  // transcribing in the background.
  if (!status) {
    child->kill_tree();
    return std::unexpected(say(r, "trascrizione troppo lunga", "transcription took too long"));
  }
  if (!status->code || *status->code != 0)
    return std::unexpected(say(r, "trascrizione non riuscita", "transcription failed"));
  return pages_to_extracted({valid_utf8(out)}, false);
}

// libcurl's write callback: returning fewer bytes than it was given aborts the transfer with
// CURLE_WRITE_ERROR. The size is tested before appending, so the body never exceeds 64 MiB.
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > 64u * 1024 * 1024) return 0;
  out->append(data, size * n);
  return size * n;
}

// libcurl calls this during the transfer and aborts when it returns something other than zero,
// which lets a stop interrupt a slow download. Without a stop flag the transfer simply goes on.
int keep_going(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* stop = static_cast<const std::atomic<bool>*>(user);
  return stop && stop->load() ? 1 : 0;
}

size_t collect_header(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  auto* type = static_cast<std::string*>(user);
  // "content-type:" is 13 characters long, so the value starts right after them. It is kept in
  // lower case with parameters such as the charset still attached, which is why extract_link
  // compares only its beginning.
  if (lower(line.substr(0, 13)) == "content-type:") {
    *type = lower(line.substr(13));
    type->erase(0, type->find_first_not_of(" \t"));
    while (!type->empty() && (type->back() == '\r' || type->back() == '\n' || type->back() == ' ')) type->pop_back();
  }
  return size * n;
}

}  // namespace

// Finds which known text the message is, in either language, and returns that entry in the wanted
// one. Unknown text comes back as it was, which also lets page numbers and status codes through.
std::string localized(std::string_view text, const std::string& language) {
  const bool en = language == "en";
  for (const auto& said : kSaid) {
    for (const char* form : {said.it, said.en}) {
      std::string_view f(form);
      auto hole = f.find("{}");
      if (hole == std::string_view::npos) {
        if (f == text) return en ? said.en : said.it;
        continue;
      }
      auto before = f.substr(0, hole), after = f.substr(hole + 2);
      if (text.size() < before.size() + after.size() || !text.starts_with(before) || !text.ends_with(after)) continue;
      // The filling may itself be a known text, so it is translated by the same function: "link
      // unreachable: timed out" becomes "collegamento non raggiungibile: tempo scaduto". The
      // recursion ends because each filling is shorter than the message around it.
      std::string arg = localized(text.substr(before.size(), text.size() - before.size() - after.size()), language);
      std::string out = en ? said.en : said.it;
      out.replace(out.find("{}"), 2, arg);
      return out;
    }
  }
  return std::string(text);
}

// Text that fails the check is reread as a whole, each byte taken as the code point of the same
// number, as in Latin-1: byte E8 becomes "è", stored as C3 A8. A single bad byte therefore also
// changes any valid multibyte characters in the same text.
std::string valid_utf8(std::string_view bytes) {
  if (is_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

// Cuts text into passages of about 900 bytes, in order and without overlap. Blanks at a cut are
// dropped and pieces holding nothing else are left out.
std::vector<Passage> split_passages(std::string_view text, int page) {
  constexpr std::size_t kTarget = 900;
  std::vector<Passage> out;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > kTarget) {
      // A paragraph break is preferred, then a space, but only from byte 450 on, so that no
      // passage becomes tiny. Failing both, the cut falls at 900 and moves forward past
      // continuation bytes, never splitting a character: 2000 letters without blanks give 900, 900
      // and 200.
      cut = text.rfind("\n\n", kTarget);
      if (cut == std::string_view::npos || cut < kTarget / 2) cut = text.rfind(' ', kTarget);
      if (cut == std::string_view::npos || cut < kTarget / 2) {
        cut = kTarget;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
      }
    }
    std::string piece(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    if (piece.find_first_not_of(" \n") != std::string::npos) out.push_back({page, std::move(piece)});
  }
  return out;
}

// A light scan instead of an XML parser: only text inside w:t counts, so field codes and
// whitespace between tags stay out. Paragraph ends become blank lines, which split_passages later
// prefers as cutting points.
std::string docx_xml_to_text(std::string_view xml) {
  std::string out;
  bool in_text = false;
  std::size_t i = 0;
  while (i < xml.size()) {
    if (xml[i] != '<') {
      auto next = xml.find('<', i);
      if (next == std::string_view::npos) next = xml.size();
      if (in_text) out += decode_entities(xml.substr(i, next - i));
      i = next;
      continue;
    }
    auto end = xml.find('>', i);
    if (end == std::string_view::npos) break;
    std::string_view tag = xml.substr(i + 1, end - i - 1);
    bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    // An empty <w:t/> has no closing tag, so it must not switch text on, or everything up to the
    // next w:t tag would be taken as content.
    bool self_closing = !tag.empty() && tag.back() == '/';
    auto name_end = tag.find_first_of(" \t\r\n/");
    std::string_view name = tag.substr(0, name_end);
    if (name == "w:t") in_text = !closing && !self_closing;
    else if (name == "w:tab" && !closing) out += '\t';
    else if ((name == "w:br" || name == "w:cr") && !closing) out += '\n';
    else if (name == "w:p" && (closing || self_closing)) out += "\n\n";
    i = end + 1;
  }
  return out;
}

// Strips tags without building a tree. Block tags leave a line break and the others a space, and
// tidy reduces the surplus: "<p>uno</p><p>due</p>" becomes "uno\n\ndue". A title is stored only
// when the caller passes a string that is still empty.
std::string html_to_text(std::string_view html, std::string* title) {
  std::string out;
  std::size_t i = 0;
  auto starts_block = [](std::string_view n) {
    static const std::string_view blocks[] = {"p", "div", "br", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5",
                                              "h6", "tr", "table", "section", "article", "header", "footer",
                                              "blockquote", "pre", "hr", "dd", "dt", "main", "nav"};
    return std::find(std::begin(blocks), std::end(blocks), n) != std::end(blocks);
  };
  while (i < html.size()) {
    if (html[i] != '<') {
      auto next = html.find('<', i);
      if (next == std::string_view::npos) next = html.size();
      out += decode_entities(html.substr(i, next - i));
      i = next;
      continue;
    }
    // Comments are handled before ordinary tags because they may contain '>', which would end them
    // too early. An unclosed one swallows the rest of the page.
    if (html.substr(i, 4) == "<!--") {
      auto end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    auto end = html.find('>', i);
    if (end == std::string_view::npos) break;
    std::string_view tag = html.substr(i + 1, end - i - 1);
    bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    std::string name = lower(std::string(tag.substr(0, tag.find_first_of(" \t\r\n/"))));
    i = end + 1;
    if (!closing && (name == "script" || name == "style" || name == "title" || name == "noscript" ||
                     name == "template" || name == "svg")) {
      // These elements are skipped up to their closing tag, as a script may contain '<' itself.
      // Lowering works byte by byte and keeps the length, so positions found in the copy also hold
      // in the original.
      std::string low = lower(std::string(html.substr(i)));
      auto close = low.find("</" + name);
      std::string_view inner = html.substr(i, close == std::string::npos ? html.size() - i : close);
      if (name == "title" && title && title->empty()) *title = tidy(decode_entities(inner));
      if (close == std::string::npos) break;
      auto gt = html.find('>', i + close);
      i = gt == std::string_view::npos ? html.size() : gt + 1;
      continue;
    }
    if (starts_block(name)) out += '\n';
    else out += ' ';
  }
  return tidy(out);
}

// Decides by the extension alone, ignoring case, without opening the file: "Foto.JPG" is an image.
// The kinds returned are the ones extract_file accepts.
std::optional<std::string> kind_of(const std::filesystem::path& name) {
  std::string ext = lower(name.extension().string());
  if (ext == ".txt" || ext == ".text" || ext == ".csv" || ext == ".log") return "txt";
  if (ext == ".md" || ext == ".markdown") return "md";
  if (ext == ".pdf") return "pdf";
  if (ext == ".docx") return "docx";
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".bmp" ||
      ext == ".webp" || ext == ".gif")
    return "image";
  if (ext == ".mp3" || ext == ".wav" || ext == ".m4a" || ext == ".ogg" || ext == ".flac" || ext == ".opus")
    return "audio";
  if (ext == ".mp4" || ext == ".mkv" || ext == ".mov" || ext == ".webm" || ext == ".avi") return "video";
  return std::nullopt;
}

std::expected<Extracted, std::string> extract_file(const Readers& r, const std::string& kind,
                                                   const std::filesystem::path& file) {
  if (kind == "txt" || kind == "md") {
    auto bytes = read_file(file);
    if (!bytes) return std::unexpected(say(r, "file non leggibile", "unreadable file"));
    return pages_to_extracted({valid_utf8(*bytes)}, false);
  }
  if (kind == "pdf") {
    auto bytes = read_file(file);
    if (!bytes) return std::unexpected(say(r, "file non leggibile", "unreadable file"));
    return read_pdf_bytes(r, *bytes);
  }
  if (kind == "docx") return read_docx(r, file);
  if (kind == "image") return read_image(r, file);
  if (kind == "audio" || kind == "video") return read_audio(r, file);
  return std::unexpected(say(r, "formato non supportato", "unsupported format"));
}

std::expected<Extracted, std::string> extract_link(const Readers& r, const std::string& url) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(say(r, "collegamento non raggiungibile", "link unreachable"));
  std::string body, type;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // The schemes are limited for redirects as well as for the first address, so a page cannot
  // redirect the engine to a local file.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  // Keeps libcurl from using signals for its timeouts, which matters when several threads are
  // fetching or reading at once.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "tavlo-archivio");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &type);
  // The progress callback is off by default, and keep_going would never be called without this.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, keep_going);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, r.stop);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK)
    return std::unexpected(say(r, "collegamento non raggiungibile: ", "link unreachable: ") + network_reason(r, rc));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Redirects have been followed by now, so this is the final answer's status. An error page
  // counts as a failure and its text is not kept as content.
  if (status < 200 || status > 299)
    return std::unexpected(say(r, "il collegamento ha risposto ", "the link answered ") + std::to_string(status));
  // PDF bytes leave here before valid_utf8, which would rewrite binary data as text and ruin the
  // file.
  if (type.starts_with("application/pdf")) return read_pdf_bytes(r, body);
  std::string text = valid_utf8(body);
  Extracted e;
  // An answer without a content type is treated as HTML. Dereferencing the result directly relies
  // on pages_to_extracted having no error path; one added there would need a check here.
  if (type.empty() || type.starts_with("text/html") || type.starts_with("application/xhtml")) {
    std::string title;
    e = *pages_to_extracted({html_to_text(text, &title)}, false);
    if (!title.empty()) e.title = title;
  } else if (type.starts_with("text/")) {
    e = *pages_to_extracted({text}, false);
  } else {
    return std::unexpected(say(r, "contenuto del collegamento non supportato", "unsupported link content"));
  }
  return e;
}

}  // namespace tavlo::engine
