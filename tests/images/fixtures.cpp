/*
 * Makes test images in memory and encodes them as JPEG, PNG, TIFF, WebP and BMP, and decodes WebP
 * for checks. Each encoder takes 8-bit interleaved pixels or a single colour and returns the
 * finished bytes. The BMP encoders lay out their bytes by hand, while the other formats go through
 * their libraries. Calls share no state, but within a call the order matters, since the libraries
 * want their settings before the first row.
 */
#include "fixtures.hpp"

#include <cstdio>
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

namespace tavlo::test {

// Declared here because the two public PNG encoders below call it before its definition and the
// header leaves it out.
Bytes encode_png_exif(const images::Image& img, int bit_depth, bool palette, int orientation);

images::Image make_image(std::uint32_t w, std::uint32_t h, int channels,
                         const std::function<std::uint8_t(std::uint32_t, std::uint32_t, int)>& fill) {
  images::Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  // stride() takes no arguments, so the fields it works from have to be set first.
  img.pixels.resize(img.stride() * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) img.pixels[y * img.stride() + x * channels + c] = fill(x, y, c);
  return img;
}

Bytes encode_jpeg(const images::Image& img, int quality, int orientation) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The library allocates the output and grows it as needed. The pointer and size are final only
  // after jpeg_finish_compress, and the buffer is ours to free().
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = img.channels;
  // Any count but 1 is declared as RGB, so the image must have one or three channels.
  cinfo.in_color_space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, and they set the quality tables too, so
  // jpeg_set_quality has to come after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation) {
    // Exif header, little-endian TIFF header, IFD0 with the one Orientation entry.
    const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0,
                                 0, 0, 0, 0};
    // Extra markers go between jpeg_start_compress and the first scanline. Orientation 0 writes
    // none, which gives a JPEG without Exif.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  }
  // The library advances next_scanline itself with each row it takes.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(img.pixels.data() + cinfo.next_scanline * img.stride());
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes b(out, out + size);
  free(out);
  return b;
}

// The four bytes are stored just as given. Nothing here inverts them, so the caller passes the
// values already in their stored form.
Bytes encode_jpeg_cmyk(std::uint32_t w, std::uint32_t h, const std::uint8_t cmyk[4]) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // For CMYK input the defaults keep the colour space and turn the Adobe marker on. Quality stays
  // at the library's default.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Every row is the same, so one buffer serves all scanlines.
  std::vector<std::uint8_t> row(w * 4);
  for (std::uint32_t x = 0; x < w; ++x) std::copy(cmyk, cmyk + 4, row.begin() + x * 4);
  while (cinfo.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes b(out, out + size);
  free(out);
  return b;
}

namespace {
// libpng hands over its output in pieces; the io pointer is the Bytes object given to
// png_set_write_fn.
void png_write(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Does nothing, but must be passed: with a null flush function libpng uses its own, which takes
// the io pointer for a FILE*.
void png_flush(png_structp) {}
}  // namespace

Bytes encode_png(const images::Image& img, int bit_depth, bool palette) { return encode_png_exif(img, bit_depth, palette, 0); }

Bytes encode_png_with_orientation(const images::Image& img, int orientation) {
  return encode_png_exif(img, 8, false, orientation);
}

Bytes encode_png_exif(const images::Image& img, int bit_depth, bool palette, int orientation) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
  png_set_write_fn(png, &out, png_write, png_flush);
  // Indexed by channel count, so entry 0 is only a filler: 3 channels pick RGB.
  const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
  std::vector<std::uint8_t> indexed;
  if (palette) {
    // Every distinct colour gets an entry (the test images have few).
    std::vector<std::array<std::uint8_t, 4>> colours;
    for (std::size_t i = 0; i < std::size_t(img.width) * img.height; ++i) {
      // Starts as opaque black, so an RGB pixel keeps alpha 255. Palette mode wants 3 or 4
      // channels, as a grey value would land in red alone.
      std::array<std::uint8_t, 4> c{0, 0, 0, 255};
      for (int k = 0; k < img.channels; ++k) c[k] = img.pixels[i * img.channels + k];
      std::size_t at = 0;
      while (at < colours.size() && colours[at] != c) ++at;
      if (at == colours.size()) colours.push_back(c);
      // The index must fit a byte, so the image may have at most 256 distinct colours. Pixels red,
      // blue, red become 0, 1, 0.
      indexed.push_back(static_cast<std::uint8_t>(at));
    }
    std::vector<png_color> pal;
    std::vector<png_byte> trans;
    for (auto& c : colours) {
      pal.push_back({c[0], c[1], c[2]});
      trans.push_back(c[3]);
    }
    // Palette images are always 8 bits deep here; bit_depth is not looked at.
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    // One alpha value per palette entry, in the same order as the colours.
    if (img.channels == 4) png_set_tRNS(png, info, trans.data(), static_cast<int>(trans.size()), nullptr);
  } else {
    png_set_IHDR(png, info, img.width, img.height, bit_depth, types[img.channels], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  std::vector<png_byte> exif;
  if (orientation) {
    // The same single-entry IFD as in the JPEG, but big-endian and without the "Exif" prefix,
    // which the PNG chunk does not carry. The 16-bit value sits at the front of its four-byte
    // field: orientation 6 is 0, 6, 0, 0.
    exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<png_byte>(orientation), 0, 0,
            0, 0, 0, 0, 0, 0};
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  }
  // Writes the header and the chunks set so far, so palette, transparency and Exif must all be in
  // place by now.
  png_write_info(png, info);
  std::vector<std::uint8_t> row;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    if (palette) {
      row.assign(indexed.begin() + y * img.width, indexed.begin() + (y + 1) * img.width);
    } else if (bit_depth == 16) {
      row.clear();
      // Doubling the byte multiplies it by 257, which spans the full 16-bit range: 0x80 becomes
      // 0x8080 and 255 becomes 65535.
      for (std::size_t i = 0; i < img.stride(); ++i) {
        row.push_back(img.pixels[y * img.stride() + i]);  // big-endian: high byte = the 8-bit value
        row.push_back(img.pixels[y * img.stride() + i]);
      }
    } else {
      row.assign(img.pixels.begin() + y * img.stride(), img.pixels.begin() + (y + 1) * img.stride());
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes encode_tiff(const images::Image& img, int orientation) {
  char path[] = "/tmp/tavlo-tiff-XXXXXX";
  // mkstemp fills in the X's, so the path must be a writable array. Only the unique name is
  // needed, since TIFFOpen opens the file again.
  const int fd = mkstemp(path);
  close(fd);
  TIFF* t = TIFFOpen(path, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, img.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, img.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // A channel beyond what the photometric value accounts for has to be declared. Unassociated
  // alpha means the colours are not premultiplied.
  if (img.channels == 4 || img.channels == 2) {
    std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // 40 rows would make strips of 16, 16 and 8.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  for (std::uint32_t y = 0; y < img.height; ++y)
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.pixels.data() + y * img.stride()), y, 0);
  // Closing writes out the last strip and the directory, so the file can be read back only after
  // this.
  TIFFClose(t);
  FILE* f = std::fopen(path, "rb");
  Bytes b;
  // c is an int so that a 0xFF byte is not mistaken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  unlink(path);
  return b;
}

Bytes encode_webp_lossless(const images::Image& img) {
  std::uint8_t* out = nullptr;
  // Anything but 4 channels is read as RGB, so 3 are expected. These calls use the library's
  // default settings, under which colours beneath fully transparent pixels may change.
  const std::size_t n = img.channels == 4
                            ? WebPEncodeLosslessRGBA(img.pixels.data(), img.width, img.height, img.stride(), &out)
                            : WebPEncodeLosslessRGB(img.pixels.data(), img.width, img.height, img.stride(), &out);
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

Bytes encode_bmp(const images::Image& img, int bpp, bool top_down) {
  const std::uint32_t w = img.width, h = img.height;
  // 32-bit images take the longer header, which has room for the channel masks, alpha included.
  const std::uint32_t header = bpp == 32 ? 108 : 40;
  const std::uint32_t palette = bpp == 8 ? 256 * 4 : 0;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 9 bytes, stored as 12.
  const std::uint32_t row = ((w * bpp + 31) / 32) * 4;
  const std::uint32_t offset = 14 + header + palette;
  // Zero-filled, so the row padding and the header fields not set below stay zero.
  Bytes b(offset + row * h, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; };
  auto put16 = [&](std::size_t at, std::uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; };
  b[0] = 'B'; b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  put32(10, offset);
  put32(14, header);
  put32(18, w);
  // A negative height marks rows stored from the top: h = 2 is written as 0xFFFFFFFE.
  put32(22, top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(h)) : h);
  put16(26, 1);
  put16(28, static_cast<std::uint16_t>(bpp));
  put32(30, bpp == 32 ? 3 : 0);
  if (bpp == 32) {
    // Masks for red, green, blue and alpha. In little-endian order they match the B, G, R, A bytes
    // written below.
    put32(54, 0x00FF0000); put32(58, 0x0000FF00); put32(62, 0x000000FF); put32(66, 0xFF000000);
  }
  if (bpp == 8)
    for (int i = 0; i < 256; ++i) { b[54 + i * 4] = b[55 + i * 4] = b[56 + i * 4] = static_cast<std::uint8_t>(i); }
  for (std::uint32_t y = 0; y < h; ++y) {
    // Without top_down the last image row comes first in the file: with h = 3, file row 0 is image
    // row 2.
    const std::uint32_t sy = top_down ? y : h - 1 - y;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = img.pixels.data() + sy * img.stride() + x * img.channels;
      std::uint8_t* d = b.data() + offset + y * row;
      // The grey ramp makes the pixel value its own palette index. The 24-bit case needs at least
      // 3 channels and the 32-bit case 4.
      if (bpp == 8) d[x] = p[0];
      else if (bpp == 24) { d[x * 3] = p[2]; d[x * 3 + 1] = p[1]; d[x * 3 + 2] = p[0]; }
      else { d[x * 4] = p[2]; d[x * 4 + 1] = p[1]; d[x * 4 + 2] = p[0]; d[x * 4 + 3] = p[3]; }
    }
  }
  return b;
}

Bytes encode_bmp_rle(const images::Image& grey, int bpp) {
  const std::uint32_t w = grey.width, h = grey.height;
  const std::uint32_t colours = bpp == 8 ? 256 : 16;
  auto index = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    // Only the first channel counts. For 4 bits the value is rounded to the nearest multiple of
    // 17: 100 gives 108 / 17 = 6, which the palette shows as 102.
    const std::uint8_t v = grey.pixels[y * grey.stride() + x * grey.channels];
    return bpp == 8 ? v : static_cast<std::uint8_t>((v + 8) / 17);
  };
  Bytes data;
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint32_t y = h - 1 - row;  // bottom-up
    std::uint32_t x = 0;
    // The first pixels of the row in absolute mode (at least 3 of them), the rest as runs.
    const std::uint32_t absolute = std::min<std::uint32_t>(w, 4);
    // After a zero byte, the counts 0, 1 and 2 are escape codes, so an absolute run needs 3 pixels
    // or more. Narrower rows are written wholly as runs.
    if (absolute >= 3) {
      data.push_back(0);
      data.push_back(static_cast<std::uint8_t>(absolute));
      std::size_t nbytes = 0;
      if (bpp == 8) {
        for (std::uint32_t k = 0; k < absolute; ++k) data.push_back(index(k, y));
        nbytes = absolute;
      } else {
        // Two pixels share a byte, the left one in the high half; an odd last pixel is followed by
        // a zero half.
        for (std::uint32_t k = 0; k < absolute; k += 2)
          data.push_back(static_cast<std::uint8_t>(index(k, y) << 4 | (k + 1 < absolute ? index(k + 1, y) : 0)));
        nbytes = (absolute + 1) / 2;
      }
      // Absolute runs are padded to an even number of bytes: 3 pixels at 8 bits take one extra
      // zero.
      if (nbytes & 1) data.push_back(0);
      x = absolute;
    }
    while (x < w) {
      const std::uint8_t v = index(x, y);
      // The count has to fit a byte, so 300 equal pixels become runs of 255 and 45.
      std::uint32_t n = 1;
      while (x + n < w && n < 255 && index(x + n, y) == v) ++n;
      data.push_back(static_cast<std::uint8_t>(n));
      // RLE4 alternates between the two halves of the byte, so both hold the same index.
      data.push_back(bpp == 8 ? v : static_cast<std::uint8_t>(v << 4 | v));
      x += n;
    }
    data.push_back(0);
    data.push_back(0);  // end of line
  }
  data.push_back(0);
  data.push_back(1);  // end of bitmap
  const std::uint32_t header = 40, palette = colours * 4, offset = 14 + header + palette;
  Bytes b(offset, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; };
  auto put16 = [&](std::size_t at, std::uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; };
  b[0] = 'B'; b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(offset + data.size()));
  put32(10, offset);
  put32(14, header);
  put32(18, w);
  // The height stays positive because compressed BMPs are stored bottom-up.
  put32(22, h);
  put16(26, 1);
  put16(28, static_cast<std::uint16_t>(bpp));
  put32(30, bpp == 8 ? 1 : 2);
  // Compressed data must state its size, as it can't be worked out from width and height.
  put32(34, static_cast<std::uint32_t>(data.size()));
  put32(46, colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    // Undoes the rounding in index(): the 16 entries run 0, 17, 34 up to 255.
    const std::uint8_t g = static_cast<std::uint8_t>(bpp == 8 ? i : i * 17);
    b[54 + i * 4] = b[55 + i * 4] = b[56 + i * 4] = g;
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

WebpInfo inspect_webp(const Bytes& webp) {
  WebpInfo info;
  WebPBitstreamFeatures f;
  // Data that is not WebP returns the untouched info, whose width is 0.
  if (WebPGetFeatures(webp.data(), webp.size(), &f) != VP8_STATUS_OK) return info;
  info.width = f.width;
  info.height = f.height;
  // WebP features give 1 for lossy and 2 for lossless; 0 is undefined or mixed and counts as not
  // lossless here.
  info.lossless = f.format == 2;
  info.alpha = f.has_alpha;
  int w = 0, h = 0;
  std::uint8_t* px = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
  info.rgba.width = w;
  info.rgba.height = h;
  // The decoder gives four channels even for an opaque image, with alpha 255.
  info.rgba.channels = 4;
  info.rgba.pixels.assign(px, px + std::size_t(w) * h * 4);
  WebPFree(px);
  return info;
}

}  // namespace tavlo::test
