// Decoded pixels and the steps of the image optimiser: format recognition, decoding with the
// recorded orientation, orientation, Lanczos3 scaling and RGBA conversion.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavlo::images {

// 8-bit samples, interleaved: 1 = grey, 2 = grey + alpha, 3 = RGB, 4 = RGBA.
struct Image {
  std::uint32_t width = 0, height = 0;
  int channels = 4;
  std::vector<std::uint8_t> pixels;
  std::size_t stride() const { return std::size_t(width) * channels; }
};

enum class Format { Png, Jpeg, Webp, Tiff, Bmp, Unsupported };

struct Recognised {
  Format format;
  std::string name;  // "PNG", "GIF", ...
};
// The format from the leading bytes; none when no signature matches.
std::optional<Recognised> recognise(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kDecodeLimit = 512ull << 20;  // bytes that decoding may allocate

struct Decoded {
  Image image;
  std::uint32_t full_width = 0, full_height = 0;  // the stored size (a JPEG may decode smaller)
  int orientation = 1;                            // EXIF orientation, 1..8
};

// Decodes `bytes` of the recognised format. A JPEG whose longest side is at least 4 times `max_side`
// is decoded at 1/2, 1/4 or 1/8 of its size (keeping at least a factor 2 for the Lanczos pass); 0
// decodes at full size.
std::expected<Decoded, std::string> decode(std::span<const std::uint8_t> bytes, const Recognised& format,
                                           std::uint32_t max_side = 0);

// The EXIF orientation of an Exif block (with or without its "Exif\0\0" header); 1 when absent.
int exif_orientation(std::span<const std::uint8_t> exif);

// Rotations and mirrorings of EXIF orientation 2..8 (1 and unknown values leave the image as it is).
Image orient(const Image& src, int orientation);
inline bool swaps_axes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Lanczos (a = 3) resampling to width x height.
Image resize_lanczos3(const Image& src, std::uint32_t width, std::uint32_t height);

// 8-bit RGBA (grey to three equal channels, missing alpha as 255).
Image to_rgba(Image src);

}  // namespace tavlo::images
