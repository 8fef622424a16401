// Build-time generator: compresses every file of the built interface with Brotli into one blob, and
// writes the asset table (path, content type, offsets, sizes) with the SHA-256 sources that the content
// security policy needs: one per script module, and per HTML page those of its inline scripts.
//
// usage: embed_assets <input dir> <output dir>
// writes <output dir>/assets.bin, assets_blob.S, assets_table.cpp
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_source(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::string content_type(const fs::path& p) {
  static const std::vector<std::pair<std::string, std::string>> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".webp", "image/webp"}, {".gif", "image/gif"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"}, {".wasm", "application/wasm"}, {".mp4", "video/mp4"},
      {".webm", "video/webm"}, {".mp3", "audio/mpeg"}, {".vtt", "text/vtt"}, {".map", "application/json"},
  };
  auto ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  for (auto& [e, t] : types)
    if (e == ext) return t;
  return "application/octet-stream";
}

// The bodies of the page's inline scripts (those without a src attribute), as the browser hashes them.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  static const std::regex open(R"(<script\b([^>]*)>)", std::regex::icase);
  auto begin = std::sregex_iterator(html.begin(), html.end(), open);
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string attrs = (*it)[1].str();
    static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
    const auto start = it->position(0) + it->length(0);
    const auto end = html.find("</script>", start);
    if (end == std::string::npos) break;
    if (std::regex_search(attrs, src)) continue;
    out.push_back(html.substr(start, end - start));
  }
  return out;
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "brotli failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
    else if (c < 0x20 || c > 0x7E) { char buf[8]; std::snprintf(buf, sizeof buf, "\\%03o", c); out += buf; }
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <input dir> <output dir>\n";
    return 2;
  }
  const fs::path in = argv[1], out = argv[2];
  fs::create_directories(out);
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(in))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  struct Entry { std::string path, type; size_t offset, size, raw_size; std::vector<std::string> hashes; };
  std::vector<Entry> entries;
  std::vector<std::string> module_hashes;
  std::string blob;
  for (auto& f : files) {
    const std::string data = read_file(f);
    std::string rel = "/" + fs::relative(f, in).generic_string();
    Entry e{rel, content_type(f), blob.size(), 0, data.size(), {}};
    const auto ext = f.extension().string();
    if (ext == ".js" || ext == ".mjs") module_hashes.push_back(sha256_source(data));
    if (ext == ".html")
      for (auto& s : inline_scripts(data)) e.hashes.push_back(sha256_source(s));
    const std::string z = compress(data);
    e.size = z.size();
    blob += z;
    entries.push_back(std::move(e));
  }
  std::sort(module_hashes.begin(), module_hashes.end());
  module_hashes.erase(std::unique(module_hashes.begin(), module_hashes.end()), module_hashes.end());

  { std::ofstream(out / "assets.bin", std::ios::binary) << blob; }
  {
    std::ofstream s(out / "assets_blob.S");
    s << "  .section .rodata\n  .global tavlo_assets_blob\n  .global tavlo_assets_blob_end\n"
      << "  .balign 16\ntavlo_assets_blob:\n  .incbin " << c_string((out / "assets.bin").string())
      << "\ntavlo_assets_blob_end:\n  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n";
  }
  std::ofstream c(out / "assets_table.cpp");
  c << "// Generated by embed_assets. Do not edit.\n#include \"shell/assets_table.hpp\"\n\n"
    << "extern \"C\" const unsigned char tavlo_assets_blob[];\n\nnamespace tavlo::shell {\n\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    c << "static const char* const page_hashes_" << i << "[] = {";
    for (auto& h : entries[i].hashes) c << c_string(h) << ", ";
    c << "nullptr};\n";
  }
  c << "\nconst AssetEntry kAssets[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    c << "  {" << c_string(e.path) << ", " << c_string(e.type) << ", tavlo_assets_blob + " << e.offset << ", "
      << e.size << ", " << e.raw_size << ", page_hashes_" << i << "},\n";
  }
  c << "};\nconst std::size_t kAssetCount = " << entries.size() << ";\n\nconst char* const kModuleHashes[] = {";
  for (auto& h : module_hashes) c << c_string(h) << ", ";
  c << "nullptr};\n\n}  // namespace tavlo::shell\n";
  std::cout << "embedded " << entries.size() << " files, " << blob.size() << " bytes compressed, "
            << module_hashes.size() << " script modules\n";
  return 0;
}
