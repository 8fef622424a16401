/*
 * Turns a request path into a finished response from a constant table in memory; the lookup itself
 * never touches the file system. serve_asset finds an entry, unpacks it with decompress, and for
 * HTML asks content_security_policy to merge the built-in manifest with the hashes stored beside
 * that page. No result is kept here, so every request unpacks its asset anew.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shell/assets_table.hpp"

namespace tavlo::shell {
namespace {

// Compares the whole path as written, with case, and does not resolve "." or "..".
const AssetEntry* find(std::string_view path) {
  for (std::size_t i = 0; i < kAssetCount; ++i)
    if (path == kAssets[i].path) return &kAssets[i];
  return nullptr;
}

Bytes decompress(const AssetEntry& e) {
  Bytes out(e.raw_size);
  std::size_t size = out.size();
  // size goes in as the capacity of out and comes back as the decoded length; a raw_size that is
  // too small makes the decoder fail.
  if (BrotliDecoderDecompress(e.size, e.data, &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
    std::fprintf(stderr, "Asset `%s` is damaged\n", e.path);
    return {};
  }
  out.resize(size);
  return out;
}

bool is_html(const AssetEntry& e) { return std::strncmp(e.content_type, "text/html", 9) == 0; }

}  // namespace

std::string content_security_policy(const Manifest& manifest, const std::vector<std::string>& page_hashes,
                                    const std::vector<std::string>& extra_connect_src) {
  std::string out;
  for (const auto& d : manifest.csp) {
    std::vector<std::string> sources = d.sources;
    const bool keep = std::find(manifest.csp_keep_as_written.begin(), manifest.csp_keep_as_written.end(), d.name) !=
                      manifest.csp_keep_as_written.end();
    // Hashes join only a script-src that the manifest already lists; a missing directive is not
    // created.
    if (!keep && d.name == "script-src") {
      for (auto h = kModuleHashes; *h; ++h) sources.emplace_back(*h);
      for (const auto& h : page_hashes)
        if (std::find(sources.begin(), sources.end(), h) == sources.end()) sources.push_back(h);
    }
    if (!keep && d.name == "connect-src")
      for (const auto& s : extra_connect_src) sources.push_back(s);
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

ServedAsset serve_asset(std::string_view request_path, const std::vector<std::string>& extra_connect_src) {
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  const AssetEntry* e = find(path);
  if (!e) e = find(path + ".html");
  // For "/call" the three tries are "/call", "/call.html" and "/call/index.html". back() needs the
  // non-empty path ensured above.
  if (!e) e = find(path.back() == '/' ? path + "index.html" : path + "/index.html");
  bool fallback = false;
  if (!e) {
    std::fprintf(stderr, "Asset `%s` not found; fallback to index.html\n", path.c_str());
    e = find("/index.html");
    fallback = true;
  }
  ServedAsset out;
  out.fallback = fallback;
  if (!e) {
    out.path = path;
    out.content_type = "text/plain; charset=utf-8";
    const std::string msg = "not found";
    out.body.assign(msg.begin(), msg.end());
    return out;
  }
  out.path = e->path;
  out.content_type = e->content_type;
  out.body = decompress(*e);
  if (is_html(*e)) {
    std::vector<std::string> hashes;
    for (auto h = e->inline_script_hashes; *h; ++h) hashes.emplace_back(*h);
    out.csp = content_security_policy(builtin_manifest(), hashes, extra_connect_src);
  }
  return out;
}

std::vector<std::string> asset_paths() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kAssetCount; ++i) out.emplace_back(kAssets[i].path);
  return out;
}

}  // namespace tavlo::shell
