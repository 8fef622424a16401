// The image optimiser: any PNG, JPEG, WebP, TIFF or BMP to a WebP image whose sides fit a limit.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"

namespace tavlo::images {

using Bytes = std::vector<std::uint8_t>;

// x-max-side: digits with one optional leading "+", at most 4294967295, clamped to 256..8000; 2000 otherwise.
std::uint32_t read_max_side(std::string_view header);
// x-quality: a decimal number (or inf / infinity), clamped to 40..100; 82 when unreadable or NaN.
float read_quality(std::string_view header);

// The size of an image of width x height scaled to fit inside max_side x max_side (never enlarged).
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Lossless wins unless the lossy output is less than half its size.
bool prefer_lossy(std::size_t lossless_size, std::size_t lossy_size);

// Encodes RGBA pixels; lossless with quality 75 and no separate alpha compression, else lossy at `quality`.
std::expected<Bytes, std::string> encode_webp(const struct Image& rgba, bool lossless, float quality);

// Recognise, decode, orient, scale and encode; a fitting WebP comes back unchanged.
std::expected<Bytes, std::string> optimize_image_task(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                                      float quality);

// The command: raw body, headers x-max-side and x-quality; replies raw bytes.
std::expected<Bytes, std::string> optimize_image(cmd::Call& call);

}  // namespace tavlo::images
