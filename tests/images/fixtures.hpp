// Images made by the test with the same libraries a camera or an editor would use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "images/image.hpp"

namespace tavlo::test {

using Bytes = std::vector<std::uint8_t>;

// An image of width x height with `channels` (1..4), filled by `fill(x, y, c)`.
images::Image make_image(std::uint32_t w, std::uint32_t h, int channels,
                         const std::function<std::uint8_t(std::uint32_t, std::uint32_t, int)>& fill);

Bytes encode_jpeg(const images::Image& rgb, int quality = 90, int orientation = 0);
// A CMYK JPEG of one colour, stored as Adobe's programs store it (inverted, with the Adobe marker).
Bytes encode_jpeg_cmyk(std::uint32_t w, std::uint32_t h, const std::uint8_t cmyk[4]);
// A PNG with an eXIf chunk holding `orientation`.
Bytes encode_png_with_orientation(const images::Image& img, int orientation);
// bit_depth 8 or 16; palette: an 8-bit RGB(A) image stored as a palette (with tRNS for alpha).
Bytes encode_png(const images::Image& img, int bit_depth = 8, bool palette = false);
Bytes encode_tiff(const images::Image& img, int orientation = 1);
Bytes encode_webp_lossless(const images::Image& img);
// 24-bit, 8-bit palette (grey ramp) or 32-bit with an alpha bit field.
Bytes encode_bmp(const images::Image& img, int bpp, bool top_down = false);
// Run-length compressed BMP of a grey image: bpp 8 (RLE8, grey ramp of 256) or 4 (RLE4, 16 greys
// i * 17, each pixel taking the nearest). Each row mixes encoded runs with one absolute run.
Bytes encode_bmp_rle(const images::Image& grey, int bpp);

struct WebpInfo {
  int width = 0, height = 0;
  bool lossless = false, alpha = false;
  images::Image rgba;
};
// Decodes WebP output for checks; width 0 when it is not WebP.
WebpInfo inspect_webp(const Bytes& webp);

}  // namespace tavlo::test
