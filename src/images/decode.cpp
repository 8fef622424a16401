// Decoders of the five formats the optimiser takes: libjpeg-turbo, libpng, libtiff and libwebp, and a
// small BMP reader of our own. Each one checks the size of its pixel buffer against the decoding limit
// before allocating it.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <memory>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "images/image.hpp"

namespace tavlo::images {
namespace {

using Span = std::span<const std::uint8_t>;

// A signature that would run past the end counts as absent, so short input gives false.
bool starts(Span b, std::size_t at, std::string_view sig) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

std::string over_limit() { return "the image needs more than 512 MiB to decode"; }

// The limit itself still passes. The last factor is the bytes held per pixel, hence 12 for an
// animation in decode_webp.
bool fits_limit(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
  return w * h * channels <= kDecodeLimit;
}

// Built byte by byte, so alignment and host byte order do not matter: 36 00 00 00 gives 54. The
// top byte is widened first because 128 or more shifted by 24 does not fit a signed int. The
// caller must have checked that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// ---- JPEG -------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: jpeg_fail gets a pointer to this manager and casts it back to the
  // whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's default error_exit ends the process. This one keeps the text and jumps to the setjmp
// in decode_jpeg; it must not return, since libjpeg cannot go on after a fatal error.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Drops the warnings libjpeg would print to stderr, so recoverable damage gives a picture and not
// an error.
void jpeg_quiet(j_common_ptr, int) {}

std::expected<Decoded, std::string> decode_jpeg(Span bytes, std::uint32_t max_side) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  // jpeg_std_error fills in every handler, so our two must be set after it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  Decoded out;
  std::vector<std::uint8_t> cmyk;
  std::string failure;
  // The libjpeg calls below can come back here through jpeg_fail, so this point is set before the
  // first of them. cinfo is zeroed above, which lets the destroy call cope with a creation that
  // failed early.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (!failure.empty()) return std::unexpected(failure);
    return std::unexpected(fmt::format("JPEG: {}", err.message));
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Markers are kept only if asked for before the header is read. A segment's length field has 16
  // bits, so 0xFFFF covers the longest.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  // APP1 also carries other data, such as XMP, so the prefix decides; the first match wins.
  for (auto* m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      out.orientation = exif_orientation({m->data, m->data_length});
      break;
    }
  // The size before any scaling; img.width below takes output_width, which may be eight times
  // smaller.
  out.full_width = cinfo.image_width;
  out.full_height = cinfo.image_height;
  if (max_side > 0) {
    // For 4000x3000 and max_side 900, shrink is 4.44, the divisor 4 and the result 1000x750; a
    // divisor of 8 would give 500, less than asked. A max_side of 0 decodes at full size.
    const double shrink = double(std::max(cinfo.image_width, cinfo.image_height)) / max_side;
    // The decoder's own scaling by the largest power of two that keeps the picture at least as large
    // as asked: a quarter of the memory at a halving, and a better start for the final resampling.
    cinfo.scale_num = 1;
    cinfo.scale_denom = shrink >= 8 ? 8 : shrink >= 4 ? 4 : shrink >= 2 ? 2 : 1;
  }
  // libjpeg turns YCCK into CMYK but neither into RGB, so both come out with four components and
  // are converted by hand at the end.
  const bool is_cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (is_cmyk) cinfo.out_color_space = JCS_CMYK;
  else if (cinfo.jpeg_color_space == JCS_GRAYSCALE) cinfo.out_color_space = JCS_GRAYSCALE;
  else cinfo.out_color_space = JCS_EXT_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  // Works out the output size and components from the scale and colour space set above, so the
  // memory check can run before jpeg_start_decompress allocates.
  jpeg_calc_output_dimensions(&cinfo);
  const int comps = cinfo.output_components;
  // Every buffer held at once counts: CMYK rows stay beside the RGB result until the conversion ends.
  const std::uint64_t buffer = std::uint64_t(cinfo.output_width) * cinfo.output_height * (comps + (is_cmyk ? 3 : 0));
  // Equality fails too, since libjpeg needs some memory of its own. CMYK counts 4 + 3 bytes per
  // pixel, so 4000x3000 takes 84,000,000.
  if (buffer >= kDecodeLimit) {
    failure = over_limit();
    std::longjmp(err.jump, 1);
  }
  // What the pixel buffers leave is the allowance for libjpeg's working memory, which is large for
  // progressive files because they hold the coefficients of the whole picture.
  cinfo.mem->max_memory_to_use = static_cast<long>(kDecodeLimit - buffer);
  jpeg_start_decompress(&cinfo);
  Image& img = out.image;
  img.width = cinfo.output_width;
  img.height = cinfo.output_height;
  img.channels = is_cmyk ? 3 : comps;
  const std::size_t row_bytes = std::size_t(img.width) * comps;
  std::vector<std::uint8_t>& px = is_cmyk ? cmyk : img.pixels;
  px.resize(row_bytes * img.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    int n = 0;
    // jpeg_read_scanlines may fill fewer rows than it is offered, so the table is rebuilt from
    // output_scanline on each turn.
    for (; n < 16 && cinfo.output_scanline + n < cinfo.output_height; ++n)
      rows[n] = px.data() + std::size_t(cinfo.output_scanline + n) * row_bytes;
    jpeg_read_scanlines(&cinfo, rows, n);
  }
  const bool adobe_inverted = cinfo.saw_Adobe_marker;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (is_cmyk) {
    img.pixels.resize(std::size_t(img.width) * img.height * 3);
    for (std::size_t i = 0, n = std::size_t(img.width) * img.height; i < n; ++i) {
      int c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
      // With the marker present the samples are taken as inverted, 255 meaning no ink; other files
      // are flipped to that form. Each colour is then scaled by k with rounding: c 255 and k 128
      // give 128, and k 0 gives black.
      if (!adobe_inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
      img.pixels[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
      img.pixels[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      img.pixels[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
  }
  return out;
}

// ---- PNG --------------------------------------------------------------------------------------

struct PngReader {
  Span bytes;
  // Never exceeds bytes.size(), because png_read moves it only after its length check; the
  // subtraction there relies on this.
  std::size_t at = 0;
  char message[256] = {};
};

void png_read(png_structp png, png_bytep data, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // png_error does not return, so the copy runs only when all n bytes are there.
  if (r->bytes.size() - r->at < n) png_error(png, "unexpected end of file");
  std::memcpy(data, r->bytes.data() + r->at, n);
  r->at += n;
}
// libpng requires that an error handler never returns. The text is cut to the reader's buffer, and
// the jump lands at the setjmp in decode_png.
void png_fail(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", msg);
  png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

std::expected<Decoded, std::string> decode_png(Span bytes) {
  PngReader reader{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_quiet);
  if (!png) return std::unexpected("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  Decoded out;
  std::vector<png_bytep> rows;
  bool too_big = false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (too_big) return std::unexpected(over_limit());
    return std::unexpected(fmt::format("PNG: {}", reader.message));
  }
  png_set_read_fn(png, &reader, png_read);
  // Lifts libpng's default cap of a million pixels a side to the largest the format allows; the
  // memory check below bounds the picture instead.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  // Palette and low-bit grey become 8-bit samples and a tRNS chunk becomes alpha; the next call
  // brings 16-bit samples down to 8.
  png_set_expand(png);
  png_set_scale_16(png);
  // Makes png_read_image run all the passes of an interlaced file over the same rows.
  png_set_interlace_handling(png);
  // Brings the info up to date with the conversions, so the values read below describe the output:
  // a palette image reports 3 or 4 channels.
  png_read_update_info(png, info);
  const auto w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  // The pixels, the row table beside them and libpng's own rows (the interlace pass keeps two).
  const std::uint64_t held = std::uint64_t(w) * h * channels + std::uint64_t(h) * sizeof(png_bytep) +
                             3 * std::uint64_t(w) * channels * 2;
  // The row size must come to one byte per sample, because the row pointers below are spaced on
  // that basis.
  if (held > kDecodeLimit || png_get_rowbytes(png, info) != std::size_t(w) * channels) {
    too_big = true;
    png_longjmp(png, 1);
  }
  Image& img = out.image;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(std::size_t(w) * h * channels);
  rows.resize(h);
  // libpng writes straight into img.pixels through this table, so neither vector may be resized
  // until the read is done.
  for (std::uint32_t y = 0; y < h; ++y) rows[y] = img.pixels.data() + std::size_t(y) * img.stride();
  png_read_image(png, rows.data());
  // An eXIf chunk may follow the pixel data, so the rest of the file is read before the
  // orientation is looked up.
  png_read_end(png, info);
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  // The EXIF bytes belong to info, so they are used before the destroy call.
  if (png_get_eXIf_1(png, info, &exif_len, &exif) && exif && exif_len > 0)
    out.orientation = exif_orientation({exif, exif_len});
  png_destroy_read_struct(&png, &info, nullptr);
  out.full_width = w;
  out.full_height = h;
  return out;
}

// ---- TIFF -------------------------------------------------------------------------------------

struct TiffSource {
  Span bytes;
  // May lie past the end after a seek; tiff_read then returns 0, the end of the file.
  toff_t at = 0;
  std::string error;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  if (s->at >= s->bytes.size()) return 0;
  const auto k = std::min<std::uint64_t>(n, s->bytes.size() - s->at);
  std::memcpy(buf, s->bytes.data() + s->at, k);
  s->at += k;
  return static_cast<tsize_t>(k);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->bytes.size();
  // The offset is unsigned, so a backward seek arrives as a huge value and the sum wraps to the
  // right place: 100 plus 2^64 - 10 gives 90.
  s->at = base + off;
  return s->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// Returning 0 says that no mapping is available, so libtiff goes through tiff_read.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}
// Keeps the first error, as later ones are often its consequences. Returning 1 marks it as
// handled, so libtiff does not pass it on to the global handler.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = module ? fmt::format("{}: {}", module, buf) : std::string(buf);
  }
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::expected<Decoded, std::string> decode_tiff(Span bytes) {
  // Declared before tif so that it outlives TIFFClose, which still has the callbacks and this
  // address.
  TiffSource src{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  // Caps each single allocation inside libtiff, so a huge size given by a tag fails there.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(kDecodeLimit));
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), tiff_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), tiff_warning, &src);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpenExt("image", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                        tiff_unmap, opts.get()),
      TIFFClose);
  // An error text from libtiff takes precedence over `what`.
  auto fail = [&](std::string_view what) {
    return std::unexpected(fmt::format("TIFF: {}", src.error.empty() ? std::string(what) : src.error));
  };
  if (!tif) return fail("cannot read the file");
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  // Only the first extra sample is looked at; one of unspecified meaning leaves the picture
  // opaque.
  const bool has_alpha = extra_count > 0 && extra &&
                         (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  if (w == 0 || h == 0) return fail("the image has no pixels");
  // Four bytes per pixel whatever the file stores, since the RGBA interface writes one 32-bit word
  // for each.
  if (!fits_limit(w, h, 4)) return std::unexpected(over_limit());
  char emsg[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), emsg)) return fail(emsg);
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif.get(), 0, emsg)) return fail(emsg);
  // Read the rows as stored; the optimiser applies the orientation itself.
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  rgba.orientation = ORIENTATION_TOPLEFT;
  Decoded out;
  Image& img = out.image;
  img.width = w;
  img.height = h;
  img.channels = 4;
  img.pixels.resize(std::size_t(w) * h * 4);
  const int ok = TIFFRGBAImageGet(&rgba, reinterpret_cast<std::uint32_t*>(img.pixels.data()), w, h);
  TIFFRGBAImageEnd(&rgba);
  if (!ok) return fail("cannot decode the image");
  // The packed ABGR words are R, G, B, A in memory on little-endian machines; other orders are fixed here.
  for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i) {
    std::uint32_t v;
    // The word is copied out first because p overwrites the same four bytes.
    std::memcpy(&v, img.pixels.data() + i * 4, 4);
    std::uint8_t* p = img.pixels.data() + i * 4;
    p[0] = TIFFGetR(v);
    p[1] = TIFFGetG(v);
    p[2] = TIFFGetB(v);
    // With alpha 128 a premultiplied 64 becomes (64 * 255 + 64) / 128 = 128. A colour larger than
    // its alpha is held at 255, and alpha 0 is left alone because it cannot be divided by.
    p[3] = has_alpha ? TIFFGetA(v) : 255;
    // The RGBA interface hands back premultiplied colour; undo it.
    if (has_alpha && p[3] != 0 && p[3] != 255)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
  }
  out.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  out.full_width = w;
  out.full_height = h;
  return out;
}

// ---- WebP -------------------------------------------------------------------------------------

const char* vp8_status(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "unknown error";
  }
}

// The EXIF chunk of an extended WebP file, if any.
std::optional<Span> webp_exif(Span b) {
  // Skips RIFF, the file size and WEBP. Each chunk then has a four-byte name, a four-byte size and
  // its payload.
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = le32(b.data() + at + 4);
    // The loop condition guarantees the 8 bytes subtracted here. A chunk that claims more than the
    // rest of the file ends the search.
    if (size > b.size() - at - 8) break;
    if (starts(b, at, "EXIF")) return b.subspan(at + 8, size);
    // Payloads are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

std::expected<Decoded, std::string> decode_webp(Span bytes) {
  WebPBitstreamFeatures f;
  if (auto s = WebPGetFeatures(bytes.data(), bytes.size(), &f); s != VP8_STATUS_OK)
    return std::unexpected(fmt::format("WebP: {}", vp8_status(s)));
  // An animation's decoder keeps its own canvas and the previous one beside the frame copied out.
  if (!fits_limit(f.width, f.height, f.has_animation ? 12 : 4)) return std::unexpected(over_limit());
  Decoded out;
  Image& img = out.image;
  img.width = f.width;
  img.height = f.height;
  if (f.has_animation) {
    // The first frame of an animation.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions o;
    WebPAnimDecoderOptionsInit(&o);
    o.color_mode = MODE_RGBA;
    o.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> dec(WebPAnimDecoderNew(&data, &o),
                                                                     WebPAnimDecoderDelete);
    if (!dec) return std::unexpected("WebP: cannot read the animation");
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec.get(), &info);
    std::uint8_t* frame = nullptr;
    int ts = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &ts)) return std::unexpected("WebP: cannot decode the first frame");
    img.width = info.canvas_width;
    img.height = info.canvas_height;
    img.channels = 4;
    // The frame is the decoder's own memory, so it is copied before dec goes away. It covers the
    // whole canvas, whatever part the first frame draws.
    img.pixels.assign(frame, frame + std::size_t(img.width) * img.height * 4);
  } else {
    img.channels = f.has_alpha ? 4 : 3;
    img.pixels.resize(std::size_t(img.width) * img.height * img.channels);
    const auto* ok = f.has_alpha
                         ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(),
                                              static_cast<int>(img.stride()))
                         : WebPDecodeRGBInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(),
                                             static_cast<int>(img.stride()));
    if (!ok) return std::unexpected("WebP: bitstream error");
  }
  if (auto exif = webp_exif(bytes)) out.orientation = exif_orientation(*exif);
  out.full_width = img.width;
  out.full_height = img.height;
  return out;
}

// ---- BMP --------------------------------------------------------------------------------------

struct Mask {
  std::uint32_t mask = 0;
  int shift = 0, bits = 0;
  // 0x7C00 gives shift 10 and bits 5. A zero mask returns early because the first loop would find
  // no set bit to stop at.
  explicit Mask(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  std::uint8_t get(std::uint32_t v) const {
    if (!mask) return 0;
    const std::uint32_t x = (v & mask) >> shift;
    // A full 32-bit mask is handled apart because shifting by 32 is undefined.
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Stretches the channel to 0..255 with rounding: in five bits, 31 gives 255 and 16 gives (4080
    // + 15) / 31 = 132.
    return static_cast<std::uint8_t>((std::uint64_t(x) * 255 + max / 2) / max);
  }
};

std::expected<Decoded, std::string> decode_bmp(Span b) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("BMP: {}", why)); };
  // 14 bytes of file header and 12 of the smallest info header, enough for the fixed reads of that
  // form.
  if (b.size() < 26) return fail("the file is too short");
  const std::uint32_t data_offset = le32(&b[10]);
  const std::uint32_t header = le32(&b[14]);
  if (header != 12 && header < 40) return fail("unsupported header");
  if (b.size() < 14 + std::size_t(header)) return fail("the file is too short");
  std::int64_t w, h;
  int bpp;
  std::uint32_t compression = 0, colors = 0;
  // The short header has 16-bit sides and neither a compression nor a colour count, so those stay
  // 0.
  if (header == 12) {
    w = le16(&b[18]);
    h = static_cast<std::int16_t>(le16(&b[20]));
    bpp = le16(&b[24]);
  } else {
    w = static_cast<std::int32_t>(le32(&b[18]));
    h = static_cast<std::int32_t>(le32(&b[22]));
    bpp = le16(&b[28]);
    compression = le32(&b[30]);
    colors = le32(&b[46]);
  }
  // A negative height means that the top row comes first. The sides are 64-bit, so even
  // -2147483648 can be negated.
  const bool top_down = h < 0;
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0) return fail("invalid size");
  Mask r, g, bl, a;
  bool alpha = false;
  if (compression == 3 || compression == 6) {
    const std::size_t at = header >= 52 ? 54 : 14 + header;  // masks inside the header, or after a 40-byte one
    if (b.size() < at + 12) return fail("the file is too short");
    r = Mask(le32(&b[at]));
    g = Mask(le32(&b[at + 4]));
    bl = Mask(le32(&b[at + 8]));
    // An alpha mask of zero, or none at all, leaves the picture opaque with three channels.
    if ((compression == 6 || header >= 56) && b.size() >= at + 16) {
      a = Mask(le32(&b[at + 12]));
      alpha = a.mask != 0;
    }
  } else if (compression == 0 && bpp == 16) {
    // The layouts used when the file gives no masks: five bits per colour here, and eight below
    // with the top byte ignored.
    r = Mask(0x7C00); g = Mask(0x03E0); bl = Mask(0x001F);
  } else if (compression == 0 && bpp == 32) {
    r = Mask(0x00FF0000); g = Mask(0x0000FF00); bl = Mask(0x000000FF);
  } else if (compression == 1 || compression == 2) {
    // RLE8 / RLE4 below.
  } else if (compression != 0) {
    return fail(fmt::format("unsupported compression {}", compression));
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return fail(fmt::format("unsupported bit depth {}", bpp));
  // The run-length loop chooses between bytes and nibbles by the compression alone, so the depth
  // must agree with it.
  if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4)) return fail("invalid RLE bit depth");
  if ((compression == 3 || compression == 6) && bpp != 16 && bpp != 32) return fail("invalid bit fields");

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bpp <= 8) {
    const std::size_t entry = header == 12 ? 3 : 4;
    // A count of 0 means the full palette of the depth, 16 colours at 4 bits.
    std::size_t count = colors ? colors : (1u << bpp);
    count = std::min<std::size_t>(count, 256);
    const std::size_t at = 14 + header + (compression == 3 ? 12 : compression == 6 ? 16 : 0);
    // A palette cut short by the end of the file keeps the entries that are there; put_index copes
    // with indexes beyond them.
    for (std::size_t i = 0; i < count && at + i * entry + 3 <= b.size(); ++i) {
      const auto* p = &b[at + i * entry];
      // Entries are stored as blue, green, red; a fourth byte is ignored.
      palette.push_back({p[2], p[1], p[0]});
    }
    if (palette.empty()) return fail("missing palette");
  }
  if (!fits_limit(w, h, alpha ? 4 : 3)) return std::unexpected(over_limit());
  Decoded out;
  Image& img = out.image;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.channels = alpha ? 4 : 3;
  // Zeroed because run-length data may skip pixels, which then stay black.
  img.pixels.assign(img.stride() * img.height, 0);
  // Set before any branch returns: the run-length branch ends early.
  out.full_width = img.width;
  out.full_height = img.height;
  // Takes rows in file order and flips them unless top_down: with h 10, row 0 lands on y 9.
  // Positions outside the picture are dropped, which the run-length loop relies on, as its runs
  // and jumps can leave it.
  auto put = [&](std::int64_t x, std::int64_t row, std::uint8_t rr, std::uint8_t gg, std::uint8_t bb, std::uint8_t aa) {
    if (x < 0 || x >= w || row < 0 || row >= h) return;
    const std::int64_t y = top_down ? row : h - 1 - row;
    auto* p = img.pixels.data() + std::size_t(y) * img.stride() + std::size_t(x) * img.channels;
    p[0] = rr; p[1] = gg; p[2] = bb;
    if (alpha) p[3] = aa;
  };
  auto put_index = [&](std::int64_t x, std::int64_t row, std::size_t i) {
    // An index past the palette takes the last colour. The palette is not empty here, so size() -
    // 1 cannot wrap.
    const auto& c = palette[std::min(i, palette.size() - 1)];
    put(x, row, c[0], c[1], c[2], 255);
  };
  if (data_offset >= b.size()) return fail("no pixel data");
  const Span data = b.subspan(data_offset);
  if (compression == 1 || compression == 2) {
    std::int64_t x = 0, row = 0;
    std::size_t i = 0;
    // Data that ends early is not an error here: what has been drawn so far is returned.
    while (i + 1 < data.size() && row < h) {
      const std::uint8_t n = data[i], v = data[i + 1];
      i += 2;
      if (n > 0) {
        // A 4-bit run alternates the two nibbles of v: n 5 and v 0x12 draw 1 2 1 2 1.
        for (int k = 0; k < n; ++k, ++x)
          put_index(x, row, compression == 1 ? v : (k & 1 ? v & 0x0F : v >> 4));
      } else if (v == 0) {
        x = 0; ++row;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        if (i + 1 >= data.size()) break;
        // A jump right and onward in file order, which for a bottom-up picture is upwards.
        x += data[i]; row += data[i + 1];
        i += 2;
      } else {
        // A literal run of v pixels, padded to an even number of bytes: at 4 bits, v 5 takes 3
        // bytes and one of padding.
        const std::size_t nbytes = compression == 1 ? v : (v + 1) / 2;
        for (int k = 0; k < v && i + (compression == 1 ? k : k / 2) < data.size(); ++k, ++x) {
          const std::uint8_t byte = data[i + (compression == 1 ? k : k / 2)];
          put_index(x, row, compression == 1 ? byte : (k & 1 ? byte & 0x0F : byte >> 4));
        }
        i += nbytes + (nbytes & 1);
      }
    }
    return out;
  }
  // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits fill 9 bytes and take 12.
  const std::size_t row_bytes = ((std::size_t(w) * bpp + 31) / 32) * 4;
  // Checked once for the whole picture, so the loops below read p without further tests.
  if (data.size() < row_bytes * std::size_t(h)) return fail("the pixel data is truncated");
  for (std::int64_t row = 0; row < h; ++row) {
    const std::uint8_t* p = data.data() + std::size_t(row) * row_bytes;
    for (std::int64_t x = 0; x < w; ++x) {
      switch (bpp) {
        // The leftmost pixel is in the highest bit: x 3 reads bit 4.
        case 1: put_index(x, row, (p[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: put_index(x, row, x & 1 ? p[x / 2] & 0x0F : p[x / 2] >> 4); break;
        case 8: put_index(x, row, p[x]); break;
        case 24: put(x, row, p[x * 3 + 2], p[x * 3 + 1], p[x * 3], 255); break;
        case 16: {
          const std::uint32_t v = le16(p + x * 2);
          put(x, row, r.get(v), g.get(v), bl.get(v), alpha ? a.get(v) : 255);
          break;
        }
        case 32: {
          const std::uint32_t v = le32(p + x * 4);
          put(x, row, r.get(v), g.get(v), bl.get(v), alpha ? a.get(v) : 255);
          break;
        }
      }
    }
  }
  out.full_width = img.width;
  out.full_height = img.height;
  return out;
}

}  // namespace

std::optional<Recognised> recognise(Span b) {
  if (starts(b, 0, "\x89PNG\r\n\x1a\n")) return Recognised{Format::Png, "PNG"};
  if (starts(b, 0, "\xFF\xD8\xFF")) return Recognised{Format::Jpeg, "JPEG"};
  // Bytes 4 to 7 hold the file size, so the two halves are tested apart.
  if (starts(b, 0, "RIFF") && starts(b, 8, "WEBP")) return Recognised{Format::Webp, "WebP"};
  // The lengths are given because a plain literal would end at its NUL byte. The forms with a plus
  // sign are BigTIFF.
  if (starts(b, 0, std::string_view("II*\0", 4)) || starts(b, 0, std::string_view("MM\0*", 4)) ||
      starts(b, 0, std::string_view("II+\0", 4)) || starts(b, 0, std::string_view("MM\0+", 4)))
    return Recognised{Format::Tiff, "TIFF"};
  if (starts(b, 0, "BM")) return Recognised{Format::Bmp, "BMP"};
  // From here on the formats are known by name only; decode puts the name into its error.
  if (starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a")) return Recognised{Format::Unsupported, "GIF"};
  if (starts(b, 0, std::string_view("\0\0\1\0", 4))) return Recognised{Format::Unsupported, "ICO"};
  if (starts(b, 0, "qoif")) return Recognised{Format::Unsupported, "QOI"};
  if (starts(b, 0, "farbfeld")) return Recognised{Format::Unsupported, "farbfeld"};
  if (starts(b, 0, "#?RADIANCE")) return Recognised{Format::Unsupported, "HDR"};
  if (starts(b, 0, "\x76\x2f\x31\x01")) return Recognised{Format::Unsupported, "OpenEXR"};
  if (starts(b, 0, "DDS ")) return Recognised{Format::Unsupported, "DDS"};
  // An ftyp box begins with its four-byte size, so the name is at 4.
  if (starts(b, 4, "ftypavif") || starts(b, 4, "ftypavis")) return Recognised{Format::Unsupported, "AVIF"};
  return std::nullopt;
}

// Only the JPEG decoder can scale as it reads, so the other formats ignore max_side and come back
// at full size.
std::expected<Decoded, std::string> decode(Span bytes, const Recognised& format, std::uint32_t max_side) {
  switch (format.format) {
    case Format::Png: return decode_png(bytes);
    case Format::Jpeg: return decode_jpeg(bytes, max_side);
    case Format::Webp: return decode_webp(bytes);
    case Format::Tiff: return decode_tiff(bytes);
    case Format::Bmp: return decode_bmp(bytes);
    case Format::Unsupported: break;
  }
  return std::unexpected(fmt::format("the image format {} is not supported", format.name));
}

int exif_orientation(Span exif) {
  std::vector<std::uint8_t> block;
  // libexif expects this prefix. The JPEG marker comes with it, while a PNG chunk comes without,
  // so it is added only where missing.
  if (exif.size() < 6 || std::memcmp(exif.data(), "Exif\0\0", 6) != 0) {
    block.assign({'E', 'x', 'i', 'f', 0, 0});
  }
  block.insert(block.end(), exif.begin(), exif.end());
  std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
  if (!data) return 1;
  // On by default, this option would let libexif correct the entries to the specification while
  // loading; the tag is wanted as the file has it.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), block.data(), static_cast<unsigned>(block.size()));
  ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // Checking the type and count makes sure that there is a 16-bit value to read. A missing or odd
  // tag counts as 1, upright.
  if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1) return 1;
  const int v = exif_get_short(e->data, exif_data_get_byte_order(data.get()));
  return v >= 1 && v <= 8 ? v : 1;
}

}  // namespace tavlo::images
