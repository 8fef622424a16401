/*
 * Turns the bytes of one image into WebP bytes whose sides fit a limit. optimize_image takes the
 * body and two headers from the request, the header readers replace unreadable text with defaults,
 * and optimize_image_task runs the pipeline: recognise, decode, scale, orient, convert to RGBA,
 * encode. Errors travel as strings in std::expected, and the first one ends the run. The one piece
 * of shared state is a semaphore, taken after recognition and held until the task returns.
 */
#include "images/optimize.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <semaphore>

#include <webp/encode.h>

#include "images/image.hpp"

namespace tavlo::images {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares without regard to ASCII case, but lowers only `a`, so `b` must already be in lower
// case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The decimal grammar: [+-] (inf | infinity | nan | digits [. digits] | . digits) [e [+-] digits].
std::optional<double> parse_decimal(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0, digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // Refuses "." and "e5", while "5." and ".5" pass because one digit on either side is enough.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  // Anything left over, such as the "%" of "80%" or a trailing space, makes the whole text
  // unreadable.
  if (i != body.size()) return std::nullopt;
  double v = 0;
  // from_chars accepts no leading "+" and stops quietly at a character it cannot use, hence the
  // sign removed above and the full grammar check before this call.
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // On overflow or underflow from_chars leaves `v` at 0, which would turn "1e999" into 0. strtod
  // gives infinity there, and a value at or near 0 for "1e-999". The copy supplies the terminating
  // zero it needs.
  if (r.ec == std::errc::result_out_of_range) v = std::strtod(std::string(body).c_str(), nullptr);
  else if (r.ec != std::errc()) return std::nullopt;
  return negative ? -v : v;
}

// The encoder may hand over its output in several pieces, so each is appended in order.
// `custom_ptr` must point to a Bytes that outlives the encoding; returning 1 lets the encoder go
// on.
int writer(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* out = static_cast<Bytes*>(picture->custom_ptr);
  out->insert(out->end(), data, data + size);
  return 1;
}

// At most this many images are worked on at once: each may hold up to the decoding limit, and about
// as much again while it is scaled and encoded, and the blocking pool has more threads than memory
// has room for such images. The others wait for a turn on their own pool thread.
constexpr std::ptrdiff_t kImagesAtOnce = 2;
std::counting_semaphore<kImagesAtOnce> image_turns(kImagesAtOnce);
// Holds one turn for a scope, so that every early return gives it back. A copy would release a
// turn it never acquired, hence no copying.
struct ImageTurn {
  ImageTurn() { image_turns.acquire(); }
  ~ImageTurn() { image_turns.release(); }
  ImageTurn(const ImageTurn&) = delete;
  ImageTurn& operator=(const ImageTurn&) = delete;
};

const char* encode_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "null parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "write error";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    default: return "unknown error";
  }
}
}  // namespace

std::uint32_t read_max_side(std::string_view h) {
  std::string_view digits = h;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 2000;
  for (char c : digits)
    if (!is_digit(c)) return 2000;
  std::uint32_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // "4294967296" does not fit 32 bits and so gives the default 2000, not the upper limit 8000.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return 2000;
  return std::clamp<std::uint32_t>(v, 256, 8000);
}

float read_quality(std::string_view h) {
  const auto v = parse_decimal(h);
  if (!v) return 82.f;
  const float q = static_cast<float>(*v);
  // Must come before the clamp: every comparison with NaN is false, so clamp would let it through.
  if (std::isnan(q)) return 82.f;
  return std::clamp(q, 40.f, 100.f);
}

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t m) {
  if (w <= m && h <= m) return {w, h};
  // The tighter side sets one common ratio, which keeps the proportions: 4000 x 3000 into 2000
  // gives min(0.5, 0.67) = 0.5, hence 2000 x 1500.
  const double r = std::min(double(m) / w, double(m) / h);
  auto side = [r](std::uint32_t v) {
    // A very thin image must keep one pixel: 10000 x 1 into 2000 has ratio 0.2, and the short side
    // would round to 0.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v * r)));
  };
  return {side(w), side(h)};
}

// The comparison is strict: against 100 lossless bytes, 50 lossy bytes lose and 49 win.
bool prefer_lossy(std::size_t lossless_size, std::size_t lossy_size) { return 2 * lossy_size < lossless_size; }

std::expected<Bytes, std::string> encode_webp(const Image& rgba, bool lossless, float quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected("WebP: the encoder cannot start");
  config.lossless = lossless ? 1 : 0;
  // In lossless mode this number sets the compression effort, not the fidelity, so the caller's
  // quality is not used.
  config.quality = lossless ? 75.f : quality;
  config.alpha_compression = lossless ? 0 : 1;
  // Every other setting is the encoder's own default. Its sharp chroma conversion and its slowest search
  // gave about a fifth fewer bytes at equal quality but took twice as long, which made the optimiser
  // slower than the usual thumbnail tool; with the defaults it is faster and still smaller at equal quality.
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return std::unexpected("WebP: the encoder cannot start");
  // Makes the import below fill the ARGB buffer, which lossless coding needs to keep exact
  // colours.
  picture.use_argb = 1;
  picture.width = static_cast<int>(rgba.width);
  picture.height = static_cast<int>(rgba.height);
  Bytes out;
  // The import allocates the picture's own pixel memory, so each path from here on has to call
  // WebPPictureFree.
  if (!WebPPictureImportRGBA(&picture, rgba.pixels.data(), static_cast<int>(rgba.stride()))) {
    WebPPictureFree(&picture);
    return std::unexpected(fmt::format("WebP: {}", encode_error(picture.error_code)));
  }
  picture.writer = writer;
  picture.custom_ptr = &out;
  const int ok = WebPEncode(&config, &picture);
  const auto error = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) return std::unexpected(fmt::format("WebP: {}", encode_error(error)));
  return out;
}

std::expected<Bytes, std::string> optimize_image_task(std::span<const std::uint8_t> bytes, std::uint32_t m,
                                                      float quality) {
  const auto format = recognise(bytes);
  if (!format) return std::unexpected("formato dell'immagine non riconosciuto");
  // Taken after recognition, so unknown bytes are refused without waiting for a turn.
  ImageTurn turn;
  auto decoded = decode(bytes, *format, m);
  if (!decoded) return std::unexpected(decoded.error());
  Image& img = decoded->image;
  // Re-encoding a WebP that already fits would only lose quality and time.
  if (format->format == Format::Webp && img.width <= m && img.height <= m) return Bytes(bytes.begin(), bytes.end());

  // Scale in the stored orientation (cheaper on the smaller image), then orient.
  const int o = decoded->orientation;
  const bool swap = swaps_axes(o);
  // The target comes from the stored size, since a JPEG may have been decoded smaller, and is
  // worked out as the viewer sees it. Stored 4000 x 3000 with orientation 6 is seen as 3000 x
  // 4000; a limit of 2000 gives 1500 x 2000.
  const std::uint32_t ow = swap ? decoded->full_height : decoded->full_width;
  const std::uint32_t oh = swap ? decoded->full_width : decoded->full_height;
  auto [tw, th] = fit_size(ow, oh, m);
  // Back to stored axes for the scaling: 1500 x 2000 becomes 2000 x 1500, and orient turns it
  // upright again.
  if (swap) std::swap(tw, th);
  if (tw != img.width || th != img.height) img = resize_lanczos3(img, tw, th);
  Image rgba = to_rgba(orient(img, o));
  // Frees the decoded pixels before encoding, so that they do not add to the peak memory of this
  // turn.
  img = Image{};

  auto lossy = encode_webp(rgba, false, quality);
  if (!lossy) return std::unexpected(lossy.error());
  // JPEG and WebP sources get the lossy result alone; the other formats pay for a second encoding
  // and keep one of the two.
  if (format->format == Format::Jpeg || format->format == Format::Webp) return lossy;
  auto lossless = encode_webp(rgba, true, quality);
  if (!lossless) return std::unexpected(lossless.error());
  return prefer_lossy(lossless->size(), lossy->size()) ? std::move(*lossy) : std::move(*lossless);
}

std::expected<Bytes, std::string> optimize_image(cmd::Call& call) {
  auto body = cmd::raw_body(call.request, "serve il contenuto dell'immagine");
  if (!body) return std::unexpected(body.error());
  const std::uint32_t m = read_max_side(cmd::header_text(call.request, "x-max-side"));
  const float q = read_quality(cmd::header_text(call.request, "x-quality"));
  return optimize_image_task(**body, m, q);
}

}  // namespace tavlo::images
