// Real documents made by the tests: a PDF with one text line per page, a DOCX with paragraphs, a PNG with
// printed text (a PDF page rendered by poppler), and a local web page served on loopback.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace tavlo::test {

// A PDF of one page per entry, each page showing its text in Helvetica at `size` points.
inline std::string make_pdf(const std::vector<std::string>& pages, int size = 14) {
  // Object numbers are positions in this vector plus one: catalog 1, page tree 2, font 3, then
  // page i at 4 + 2i and its content stream at 5 + 2i. The references below are computed from
  // that, so an object added or moved here shifts every number after it.
  std::vector<std::string> objects;
  std::string kids;
  int n = static_cast<int>(pages.size());
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  // Two pages give "4 0 R 6 0 R ", the odd numbers between them being the content streams.
  for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  // WinAnsiEncoding reads one byte as one character, so a UTF-8 accented letter would print as two
  // signs. Text for these pages should stay in ASCII.
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int i = 0; i < n; ++i) {
    std::string escaped;
    for (char c : pages[i]) {
      // Parentheses delimit a PDF string and a backslash escapes in it, so "a(b" must go out as
      // "a\(b" or the string would end in the wrong place.
      if (c == '(' || c == ')' || c == '\\') escaped += '\\';
      escaped += c;
    }
    // The origin is the lower left corner, so 700 of the 792 points puts the line near the top.
    // There is one Tj and no wrapping: a long text runs off the right edge.
    std::string content = "BT /F1 " + std::to_string(size) + " Tf 40 700 Td (" + escaped + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    // Length counts the content alone, without the line break before endstream.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so the offset is that of the first digit of its "N 0
    // obj".
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list with generation 65535.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the line break. Readers seek by that size, so the blank before the line
    // break must stay.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller hands the path to the engine. Binary mode keeps them as given, and an existing file is
// replaced.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A DOCX (a zip with word/document.xml) with one paragraph per entry; XML specials are escaped.
inline void make_docx(const std::filesystem::path& p, const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& para : paragraphs) {
    std::string esc;
    for (char c : para) {
      // The text goes out as element content, so "17 & 18" becomes "17 &amp; 18"; quotes need no
      // escape there, and UTF-8 bytes pass unchanged.
      if (c == '&') esc += "&amp;";
      else if (c == '<') esc += "&lt;";
      else if (c == '>') esc += "&gt;";
      else esc += c;
    }
    // Without xml:space a reader may drop blanks at the ends of a paragraph.
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + esc + "</w:t></w:r></w:p>";
  }
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
       "content-types\"><Override PartName=\"/word/document.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
       "wordprocessingml/2006/main\"><w:body>" + body + "</w:body></w:document>"}};
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(a.get());
  archive_write_open_filename(a.get(), p.c_str());
  for (const auto& [name, data] : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    // The size goes into the header before any data is written, so it has to be the byte count of
    // what follows.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_write_header(a.get(), e.get());
    archive_write_data(a.get(), data.data(), data.size());
  }
  // Closing writes the zip's central directory, without which the file cannot be opened as an
  // archive.
  archive_write_close(a.get());
}

// A PNG of printed text: a one-page PDF in large type, rendered at 150 dpi.
inline bool make_png(const std::filesystem::path& p, const std::string& text) {
  // At 150 dpi, 40 points come to about 83 pixels, large enough for text recognition, but only a
  // short text fits the width of the page.
  std::string pdf = make_pdf({text}, 40);
  std::vector<char> data(pdf.begin(), pdf.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
  if (!doc) return false;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  poppler::page_renderer r;
  r.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  poppler::image img = r.render_page(page.get(), 150, 150);
  return img.is_valid() && img.save(p.string(), "png", 150);
}

// A scanned PDF: each page a picture of its text (printed at `size` points, rendered at 150 dpi in shades of
// grey) and no text layer at all.
inline std::string make_scanned_pdf(const std::vector<std::string>& pages, int size = 20) {
  // Numbering differs from make_pdf because there is no font object: page i is 3 + 3i, its content
  // 4 + 3i and its picture 5 + 3i. The three push_back calls at the end of the loop must keep that
  // order.
  std::vector<std::string> objects;
  std::string kids;
  const int n = static_cast<int>(pages.size());
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (int i = 0; i < n; ++i) {
    std::string pdf = make_pdf({pages[i]}, size);
    std::vector<char> data(pdf.begin(), pdf.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer r;
    r.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    // One byte per pixel is what the image object declares with DeviceGray and 8 bits, so the rows
    // can be stored without conversion.
    r.set_image_format(poppler::image::format_gray8);
    poppler::image img = r.render_page(page.get(), 150, 150);
    std::string pixels;
    // A row in memory may be longer than the picture is wide, so only width() bytes of each are
    // taken. A letter page at 150 dpi is 1275 by 1650 pixels, hence 2,103,750 bytes.
    for (int y = 0; y < img.height(); ++y) pixels.append(img.const_data() + y * img.bytes_per_row(), static_cast<std::size_t>(img.width()));
    const int me = 3 + 3 * i;
    // An image is drawn in a unit square; the matrix stretches it to the full 612 by 792 points.
    std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
                      std::to_string(me + 2) + " 0 R >> >> /Contents " + std::to_string(me + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(img.width()) + " /Height " +
                      std::to_string(img.height()) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                      std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
  }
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
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// A web server on 127.0.0.1 that answers every request with one HTML page.
class LocalPage {
 public:
  explicit LocalPage(std::string html) : html_(std::move(html)), acceptor_(io_) {
    using boost::asio::ip::tcp;
    // Port 0 lets the system pick a free one, which url() reads back from the acceptor.
    tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    // An accept has to be pending before the thread starts, since run() returns at once when the
    // context has no work.
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  // The handlers hold `this`, so the thread is joined before any member is destroyed.
  ~LocalPage() {
    io_.stop();
    thread_.join();
  }
  std::string url(const std::string& path = "/pagina.html") const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
      if (ec) return;
      auto sock = std::make_shared<boost::asio::ip::tcp::socket>(std::move(s));
      auto buf = std::make_shared<boost::asio::streambuf>();
      // Only the request's head is awaited. The lambda's copies of the shared pointers keep the
      // socket and the buffer alive until the read completes.
      boost::asio::async_read_until(*sock, *buf, "\r\n\r\n", [this, sock, buf](boost::system::error_code e, std::size_t) {
        if (e) return;
        auto reply = std::make_shared<std::string>(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
            std::to_string(html_.size()) + "\r\n\r\n" + html_);
        // asio does not copy the buffer, so the handler holds `reply` until the last byte is
        // written.
        boost::asio::async_write(*sock, boost::asio::buffer(*reply), [sock, reply](boost::system::error_code, std::size_t) {
          boost::system::error_code ignored;
          sock->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        });
      });
      // Arms the next accept without waiting for this answer, so one thread serves several
      // connections. After a failed accept nothing is armed again.
      accept();
    });
  }
  std::string html_;
  // Declared before acceptor_, which is constructed from it and must be destroyed first.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace tavlo::test
