// The asset table that the build generates from the built interface.
#pragma once

#include <cstddef>

namespace tavlo::shell {

struct AssetEntry {
  const char* path;          // absolute, beginning with "/"
  const char* content_type;
  const unsigned char* data; // Brotli-compressed bytes
  std::size_t size;          // compressed size
  std::size_t raw_size;      // decompressed size
  const char* const* inline_script_hashes;  // HTML pages: their inline scripts' CSP sources; null-terminated
};

extern const AssetEntry kAssets[];
extern const std::size_t kAssetCount;
extern const char* const kModuleHashes[];  // one CSP source per script module; null-terminated

}  // namespace tavlo::shell
