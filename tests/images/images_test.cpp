// The image optimiser on images written by the real encoders, and its parts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "images/commands.hpp"
#include "images/image.hpp"
#include "images/optimize.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using images::Image;
using test::Bytes;

namespace {
// A photo-like test card: smooth gradients, a few edges and some grain.
Image photo(std::uint32_t w, std::uint32_t h, int channels = 3) {
  // The seed is fixed so that every run draws the same grain. The tests below compare encoded
  // sizes, and those would shift from run to run with a random seed.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grain(-6, 6);
  return test::make_image(w, h, channels, [&](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
    // Alpha climbs from 0 in the left column to 255 in the right one. The std::max keeps an image
    // one pixel wide from dividing by zero.
    if (c == 3) return static_cast<std::uint8_t>(255 * x / std::max(1u, w - 1));
    // The wave stays between 38 and 218 (128 plus or minus 90). Adding c to the phase makes the
    // channels differ, so the picture is not a plain grey one.
    double v = 128 + 90 * std::sin(x * 0.02 + c) * std::cos(y * 0.015 - c);
    // Integer division cuts the picture into blocks of 97 x 61 pixels, and those whose column and
    // row numbers add up to a multiple of five get a flat colour: 30, 70 and 110 in channels 0 to
    // 2. Their borders are the hard edges.
    if ((x / 97 + y / 61) % 5 == 0) v = 30 + 40 * c;
    // With grain of at most 6 the values run from 24 to 224, so the clamp does not bite at
    // present. It matters once the amplitudes above grow, since casting an out-of-range double to
    // a byte is undefined.
    return static_cast<std::uint8_t>(std::clamp(v + grain(rng), 0.0, 255.0));
  });
}
Image flat(std::uint32_t w, std::uint32_t h, int channels, std::uint8_t v = 200) {
  return test::make_image(w, h, channels, [v](auto, auto, int c) -> std::uint8_t { return c == 3 ? 255 : v; });
}
// A refusal is recorded as a test failure, but the test goes on with empty bytes, so a caller that
// inspects the result may report a second failure. The error text is read only when the
// expectation fails, because a successful result has no error to read.
Bytes optimize(const Bytes& in, std::uint32_t m = 2000, float q = 82) {
  auto r = images::optimize_image_task(in, m, q);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : Bytes{};
}
// Points at the first channel of one pixel, inside the image's own buffer, so the image must
// outlive the pointer. Nothing checks the coordinates; callers assert the size first. Widening to
// size_t before multiplying keeps large images from overflowing 32 bits.
const std::uint8_t* px(const Image& img, std::uint32_t x, std::uint32_t y) {
  return img.pixels.data() + std::size_t(y) * img.stride() + std::size_t(x) * img.channels;
}
}  // namespace

TEST(OptimizeHeaders, MaxSide) {
  // The rows fix the grammar: at most one plus sign, then decimal digits and nothing around them.
  // Anything else gives the default of 2000, and so does a number beyond 32 bits. Only a number
  // that parsed is clamped to 256..8000, which is why 4294967295 gives 8000 but 4294967296 gives
  // 2000.
  struct Case { const char* in; std::uint32_t out; } cases[] = {
      {"", 2000}, {"512", 512}, {"+512", 512}, {"512px", 2000}, {" 512", 2000}, {"512 ", 2000}, {"-1", 2000},
      {"99999999999", 2000}, {"4294967295", 8000}, {"4294967296", 2000}, {"100", 256}, {"9000", 8000},
      {"++5", 2000}, {"+", 2000}, {"0x100", 2000}, {"00300", 300}, {"1e3", 2000},
  };
  for (const auto& c : cases) EXPECT_EQ(images::read_max_side(c.in), c.out) << c.in;
}

TEST(OptimizeHeaders, Quality) {
  // Text that is not wholly a number gives 82, and a number is clamped to 40..100. Infinities
  // count as numbers and land on the ends, as does 1e400, which is too large for a double. NaN has
  // no place in the range, so it gives the default.
  struct Case { const char* in; float out; } cases[] = {
      {"", 82}, {"abc", 82}, {"1e2", 100}, {"10", 40}, {"inf", 100}, {"Infinity", 100}, {"-inf", 40},
      {"nan", 82}, {"NaN", 82}, {"75.5", 75.5f}, {".5e2", 50}, {"60.", 60}, {"+70", 70}, {"-5", 40},
      {"1e", 82}, {".", 82}, {"e5", 82}, {" 70", 82}, {"70 ", 82}, {"1e400", 100}, {"0x50", 82}, {"infinit", 82},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(images::read_quality(c.in), c.out) << c.in;
}

TEST(OptimizeParts, FitSizeAndLossyChoice) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // The longer side becomes the limit and the other follows in proportion, rounded to the nearest
  // pixel. Here the factor is 2000 / 4000, so 3000 becomes 1500.
  EXPECT_EQ(images::fit_size(4000, 3000, 2000), (P{2000, 1500}));
  EXPECT_EQ(images::fit_size(1000, 10, 256), (P{256, 3}));   // 2.56 -> 3
  EXPECT_EQ(images::fit_size(3000, 1, 256), (P{256, 1}));    // 0.085 -> at least 1
  EXPECT_EQ(images::fit_size(300, 200, 256), (P{256, 171}));  // 170.67 -> 171
  EXPECT_EQ(images::fit_size(300, 200, 2000), (P{300, 200}));  // never enlarged
  EXPECT_EQ(images::fit_size(2000, 2000, 2000), (P{2000, 2000}));
  EXPECT_EQ(images::fit_size(3, 4001, 2000), (P{1, 2000}));   // 1.4996 -> 1

  // Lossy wins only when the second size is strictly under half of the first: 499 of 1000 does,
  // while exactly 500 stays lossless.
  EXPECT_FALSE(images::prefer_lossy(1000, 600));
  EXPECT_TRUE(images::prefer_lossy(1000, 499));
  EXPECT_FALSE(images::prefer_lossy(1000, 500));
}

TEST(Orient, AllEightOrientations) {
  // 3 x 2, pixel value = 10 * row + column:  0  1  2 / 10 11 12
  const Image src = test::make_image(3, 2, 1, [](auto x, auto y, int) { return std::uint8_t(10 * y + x); });
  // Orientations 1 to 4 keep the size, 5 to 8 swap width and height. For 6, the source's left
  // column read from the bottom up (10, 0) becomes the top row; for 5, rows and columns simply
  // trade places.
  struct Case { int o; std::uint32_t w, h; std::vector<std::uint8_t> px; } cases[] = {
      {1, 3, 2, {0, 1, 2, 10, 11, 12}},
      {2, 3, 2, {2, 1, 0, 12, 11, 10}},
      {3, 3, 2, {12, 11, 10, 2, 1, 0}},
      {4, 3, 2, {10, 11, 12, 0, 1, 2}},
      {5, 2, 3, {0, 10, 1, 11, 2, 12}},
      {6, 2, 3, {10, 0, 11, 1, 12, 2}},   // turned 90 degrees clockwise
      {7, 2, 3, {12, 2, 11, 1, 10, 0}},
      {8, 2, 3, {2, 12, 1, 11, 0, 10}},   // turned 90 degrees anticlockwise
  };
  for (const auto& c : cases) {
    const Image out = images::orient(src, c.o);
    EXPECT_EQ(out.width, c.w) << c.o;
    EXPECT_EQ(out.height, c.h) << c.o;
    // The whole buffers are compared, so a result with padding at the row ends would fail even if
    // its pixels were right.
    EXPECT_EQ(out.pixels, c.px) << c.o;
  }
}

TEST(Lanczos3, KeepsFlatAreasAndFollowsGradients) {
  // 640 / 211 and 480 / 97 are not whole numbers, so the filter weights differ from one output
  // pixel to the next. A flat area keeps its exact value only if each set of weights still adds up
  // to one.
  const Image grey = flat(640, 480, 3, 77);
  const Image small = images::resize_lanczos3(grey, 211, 97);
  ASSERT_EQ(small.width, 211u);
  ASSERT_EQ(small.height, 97u);
  // ASSERT stops at the first wrong value; EXPECT could print one failure for each of the 61,401
  // bytes.
  for (auto v : small.pixels) ASSERT_EQ(v, 77);
  // A horizontal ramp stays a ramp: non-decreasing along each row, ends near the source's ends.
  const Image ramp = test::make_image(1000, 50, 1, [](auto x, auto, int) { return std::uint8_t(x * 255 / 999); });
  const Image r = images::resize_lanczos3(ramp, 100, 5);
  for (std::uint32_t y = 0; y < r.height; ++y)
    for (std::uint32_t x = 1; x < r.width; ++x) ASSERT_GE(*px(r, x, y), *px(r, x - 1, y)) << x;
  // The ends are averages, so they need not be exactly 0 and 255. The first output pixel stands
  // for source columns 0 to 9, whose values are 0 to 2, and the last for columns 990 to 999, whose
  // values are 252 to 255.
  EXPECT_LE(*px(r, 0, 0), 3);
  EXPECT_GE(*px(r, 99, 0), 252);
  // Enlarging one axis while shrinking the other works too.
  const Image odd = images::resize_lanczos3(ramp, 10, 80);
  EXPECT_EQ(odd.width, 10u);
  EXPECT_EQ(odd.height, 80u);
}

TEST(OptimizeImage, JpegIsScaledAndLossy) {
  const Bytes jpeg = test::encode_jpeg(photo(4000, 3000));
  const auto out = test::inspect_webp(optimize(jpeg, 2000));
  EXPECT_EQ(out.width, 2000);
  EXPECT_EQ(out.height, 1500);
  EXPECT_FALSE(out.lossless);
  // Quality changes the size.
  const Bytes small = test::encode_jpeg(photo(800, 600));
  // At 800 x 600 nothing is scaled, so the difference in size comes from the quality alone. 40 and
  // 100 are the two ends of the range that the quality header can give.
  EXPECT_LT(optimize(small, 2000, 40).size(), optimize(small, 2000, 100).size());
}

TEST(OptimizeImage, LargeJpegDecodedAtReducedSizeStillScalesExactly) {
  // 6000 / 1000 = 6: decoded at half size, then Lanczos to the exact size.
  const Bytes jpeg = test::encode_jpeg(photo(6000, 4000), 85);
  const auto out = test::inspect_webp(optimize(jpeg, 1000));
  EXPECT_EQ(out.width, 1000);
  // The height follows from the full size, not from the reduced decode: 4000 x 1000 / 6000 =
  // 666.67, rounded to 667.
  EXPECT_EQ(out.height, 667);
  // 16x: decoded at 1/8.
  const auto tiny = test::inspect_webp(optimize(jpeg, 256));
  EXPECT_EQ(tiny.width, 256);
  // At 1/8 the decoded picture is 750 x 500, still larger than asked, so the resize has only to
  // shrink it: 500 x 256 / 750 = 170.67, rounded to 171.
  EXPECT_EQ(tiny.height, 171);
}

TEST(OptimizeImage, PngSizesRoundAndNeverReachZero) {
  // These are two of the shapes from the fit_size table, now taken through decoding, scaling and
  // encoding. A height rounded down to 0 would leave nothing to encode, since a WebP has at least
  // one pixel each way.
  const auto a = test::inspect_webp(optimize(test::encode_png(photo(1000, 10)), 256));
  EXPECT_EQ(a.width, 256);
  EXPECT_EQ(a.height, 3);
  const auto b = test::inspect_webp(optimize(test::encode_png(photo(3000, 1)), 256));
  EXPECT_EQ(b.width, 256);
  EXPECT_EQ(b.height, 1);
}

TEST(OptimizeImage, FittingWebpComesBackUnchanged) {
  const Bytes webp = test::encode_webp_lossless(photo(300, 200));
  // The comparison is byte for byte: a WebP within the limit is handed back as it came, without a
  // second encoding.
  EXPECT_EQ(optimize(webp, 2000), webp);
  // x-max-side 100 reads as 256: scaled, lossy.
  const auto entry = images::images_commands().at(0);
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  auto r = test::invoke(*app, entry, test::raw_request("optimize_image", webp, {{"x-max-side", "100"}}));
  ASSERT_EQ(r.kind, shell::Reply::Kind::Raw) << r.error;
  const auto out = test::inspect_webp(r.bytes);
  EXPECT_EQ(out.width, 256);
  // 200 x 256 / 300 = 170.67, rounded to 171. The clamped limit of 256 is below the width of 300,
  // so the pass-through no longer applies.
  EXPECT_EQ(out.height, 171);
  EXPECT_FALSE(out.lossless);
}

TEST(OptimizeImage, JpegOrientationIsApplied) {
  // Left half red, right half blue; orientation 6 turns it 90 degrees clockwise: red on top.
  const Image img = test::make_image(400, 200, 3, [](auto x, auto, int c) -> std::uint8_t {
    const bool red = x < 200;
    return c == 0 ? (red ? 230 : 10) : c == 2 ? (red ? 10 : 230) : 10;
  });
  const auto out = test::inspect_webp(optimize(test::encode_jpeg(img, 95, 6), 2000));
  // The size is asserted before any pixel is read, because px would read the wrong place, or
  // beyond the buffer, in an image of another shape.
  ASSERT_EQ(out.width, 200);
  ASSERT_EQ(out.height, 400);
  // The sample sits in the middle of the top half, far from the red and blue border. The bounds
  // are wide (230 may fall to 180, 10 may rise to 60) because the picture has been through two
  // lossy encoders.
  EXPECT_GT(px(out.rgba, 100, 50)[0], 180);
  EXPECT_LT(px(out.rgba, 100, 50)[2], 60);
  EXPECT_GT(px(out.rgba, 100, 350)[2], 180);
  // Orientation 8 the other way: red at the bottom.
  const auto back = test::inspect_webp(optimize(test::encode_jpeg(img, 95, 8), 2000));
  ASSERT_EQ(back.height, 400);
  EXPECT_GT(px(back.rgba, 100, 350)[0], 180);
  // A fitting WebP is not turned (orientation is applied only when it is re-encoded).
}

TEST(OptimizeImage, LosslessWinsForFlatArtLossyForPhotos) {
  // Lossless coding shrinks a single colour to almost nothing, so the lossy result cannot be under
  // half of it. The grain in the photo has the opposite effect, as exact noise is costly to store.
  const auto art = test::inspect_webp(optimize(test::encode_png(flat(600, 400, 3))));
  EXPECT_TRUE(art.lossless);
  EXPECT_EQ(art.width, 600);
  const auto shot = test::inspect_webp(optimize(test::encode_png(photo(600, 400))));
  EXPECT_FALSE(shot.lossless);
  // JPEG never goes lossless, even when flat.
  EXPECT_FALSE(test::inspect_webp(optimize(test::encode_jpeg(flat(600, 400, 3)))).lossless);
}

TEST(OptimizeImage, DecodesEveryFormatWithItsPixels) {
  // Four coloured quadrants with partial alpha survive each container.
  const Image rgba = test::make_image(64, 48, 4, [](auto x, auto y, int c) -> std::uint8_t {
    // The right half adds 1 and the lower half adds 2, so pixel (50, 40) takes colour 3.
    const int q = (x >= 32) + 2 * (y >= 24);
    // Only the bottom left quadrant is partly transparent. Its blue of 220 would read about 110 if
    // a decoder left the colour multiplied by its alpha, so the colour check below catches that
    // too.
    const std::uint8_t colours[4][4] = {{220, 30, 30, 255}, {30, 220, 30, 255}, {30, 30, 220, 128}, {240, 240, 240, 255}};
    return colours[q][c];
  });
  const Image rgb = test::make_image(64, 48, 3, [&](auto x, auto y, int c) { return px(rgba, x, y)[c]; });
  // Grey takes the red channel, so the quadrants become 220, 30, 30 and 240.
  const Image grey = test::make_image(64, 48, 1, [&](auto x, auto y, int) { return px(rgba, x, y)[0]; });
  // The flag says whether the container carries alpha. Where it does not, the pixels are expected
  // to come out fully opaque.
  struct Case { const char* name; Bytes bytes; bool alpha; } cases[] = {
      {"png rgba", test::encode_png(rgba), true},
      {"png rgb 16", test::encode_png(rgb, 16), false},
      {"png palette trns", test::encode_png(rgba, 8, true), true},
      {"png grey", test::encode_png(grey), false},
      {"tiff rgba", test::encode_tiff(rgba), true},
      {"tiff rgb", test::encode_tiff(rgb), false},
      {"bmp 24", test::encode_bmp(rgb, 24), false},
      {"bmp 24 top-down", test::encode_bmp(rgb, 24, true), false},
      {"bmp 32 alpha", test::encode_bmp(rgba, 32), true},
      {"bmp 8 palette", test::encode_bmp(grey, 8), false},
      {"jpeg", test::encode_jpeg(rgb, 100), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fmt = images::recognise(c.bytes);
    // An ASSERT in this loop ends the whole test, so the formats after a failing one are not
    // tried.
    ASSERT_TRUE(fmt);
    auto d = images::decode(c.bytes, *fmt);
    ASSERT_TRUE(d) << d.error();
    // Turning each result into four channels lets one set of checks serve grey, RGB and RGBA
    // images.
    const Image got = images::to_rgba(d->image);
    ASSERT_EQ(got.width, 64u);
    ASSERT_EQ(got.height, 48u);
    // The case name decides what is expected: "png grey" and "bmp 8 palette" hold grey pixels,
    // while "png palette trns" matches neither text and is checked in colour. Renaming a case can
    // therefore change its check.
    const bool is_grey = std::string(c.name).find("grey") != std::string::npos || std::string(c.name).find("8 palette") != std::string::npos;
    // One point per quadrant, well away from the borders at x = 32 and y = 24, where JPEG smears
    // neighbouring colours into each other.
    for (auto [x, y] : {std::pair{5u, 5u}, {50u, 5u}, {5u, 40u}, {50u, 40u}}) {
      for (int k = 0; k < 3; ++k) {
        const int want = is_grey ? px(rgba, x, y)[0] : px(rgba, x, y)[k];
        EXPECT_NEAR(px(got, x, y)[k], want, 3) << x << "," << y << " channel " << k;
      }
      // Alpha gets no tolerance, unlike the colours: JPEG, the lossy format here, has none to
      // disturb.
      EXPECT_EQ(px(got, x, y)[3], c.alpha ? px(rgba, x, y)[3] : 255) << x << "," << y;
    }
    // And the whole path gives WebP of the same size.
    const auto out = test::inspect_webp(optimize(c.bytes));
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(out.height, 48);
  }
}

// Run-length compressed BMPs (RLE8 and RLE4) decode with their size and pixels, and go through the
// whole optimiser.
TEST(OptimizeImage, RunLengthBmpsDecode) {
  for (std::uint32_t side : {16u, 64u}) {
    const Image grey = test::make_image(side, side, 1, [&](auto x, auto y, int) -> std::uint8_t {
      // Integer division picks the block: for side 64, pixel (20, 40) is in column 1 and row 2,
      // which gives (1 + 8) * 17 = 153. The sixteen greys run from 0 to 255 in steps of 17, few
      // enough for a 4-bit palette.
      return static_cast<std::uint8_t>(((x * 4 / side) + 4 * (y * 4 / side)) * 17);  // 16 blocks, 16 greys
    });
    for (int bpp : {8, 4}) {
      SCOPED_TRACE(fmt::format("RLE{} {}x{}", bpp, side, side));
      const Bytes bmp = test::encode_bmp_rle(grey, bpp);
      auto d = images::decode(bmp, {images::Format::Bmp, "BMP"});
      ASSERT_TRUE(d) << d.error();
      EXPECT_EQ(d->full_width, side);
      EXPECT_EQ(d->full_height, side);
      const Image got = images::to_rgba(d->image);
      ASSERT_EQ(got.width, side);
      ASSERT_EQ(got.height, side);
      // Every pixel must match exactly, since run-length coding loses nothing. A row stored or
      // read in the wrong order would show up here too.
      for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
          ASSERT_EQ(px(got, x, y)[0], grey.pixels[y * side + x]) << x << "," << y;
      const auto out = test::inspect_webp(optimize(bmp));
      EXPECT_EQ(out.width, static_cast<int>(side));
      EXPECT_EQ(out.height, static_cast<int>(side));
    }
  }
}

// The limit counts every buffer a decode holds at once: a CMYK JPEG keeps its CMYK rows beside the
// RGB result, so one whose RGB result alone would fit is refused when both together do not.
TEST(OptimizeImage, DecodeLimitCountsEveryBuffer) {
  const std::uint8_t ink[4] = {10, 20, 30, 40};
  const Bytes big = test::encode_jpeg_cmyk(9000, 9000, ink);  // 324 MB of CMYK + 243 MB of RGB
  auto d = images::decode(big, {images::Format::Jpeg, "JPEG"});
  // Together that is 567 million bytes against a limit of 536,870,912, while either buffer alone
  // would pass.
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().find("512 MiB"), std::string::npos) << d.error();
  // Scaled down on the way (as the optimiser asks), it fits: by the largest power of two that keeps it
  // at least as large as asked (9000 / 4, not / 8).
  auto small = images::decode(big, {images::Format::Jpeg, "JPEG"}, 2000);
  ASSERT_TRUE(small) << small.error();
  // 9000 / 8 = 1125 would be smaller than the 2000 asked for, so the decoder stops at a quarter.
  EXPECT_EQ(small->image.width, 2250u);
  EXPECT_EQ(images::decode(big, {images::Format::Jpeg, "JPEG"}, 2250)->image.width, 2250u);
  // The two limits test the boundary: 2250 is met exactly by a quarter, while one pixel more
  // forces the decode at half size, 4500.
  EXPECT_EQ(images::decode(big, {images::Format::Jpeg, "JPEG"}, 2251)->image.width, 4500u);
}

TEST(OptimizeImage, TiffOrientationIsApplied) {
  const Image img = test::make_image(40, 20, 3, [](auto x, auto, int c) -> std::uint8_t { return c == 0 && x < 20 ? 250 : 0; });
  auto d = images::decode(test::encode_tiff(img, 6), {images::Format::Tiff, "TIFF"});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->orientation, 6);
  // Rows come as stored; the optimiser turns them once.
  EXPECT_EQ(d->image.width, 40u);
  EXPECT_EQ(px(d->image, 5, 10)[0], 250);
  // One turn swaps 40 x 20 into 20 x 40. A decoder that turned the rows as well would bring the
  // size back to 40 x 20.
  const auto out = test::inspect_webp(optimize(test::encode_tiff(img, 6)));
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 40);
}

TEST(OptimizeImage, PngExifOrientationAndCmykJpeg) {
  const Image img = test::make_image(40, 20, 3, [](auto x, auto, int c) -> std::uint8_t { return c == 1 && x < 20 ? 240 : 0; });
  auto d = images::decode(test::encode_png_with_orientation(img, 8), {images::Format::Png, "PNG"});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->orientation, 8);  // big-endian Exif in the eXIf chunk
  const auto out = test::inspect_webp(optimize(test::encode_png_with_orientation(img, 8)));
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 40);
  EXPECT_GT(px(out.rgba, 10, 35)[1], 200);  // turned anticlockwise: the left half ends at the bottom

  // The ink values are stored inverted: 255 means no ink and 0 full ink. Each colour is then its
  // ink value scaled by the black one, so K = 0 gives black whatever the others hold, and C = 0
  // removes only the red.
  const std::uint8_t no_ink[4] = {255, 255, 255, 255}, black[4] = {255, 255, 255, 0}, cyan[4] = {0, 255, 255, 255};
  struct Case { const std::uint8_t* cmyk; int r, g, b; } cases[] = {{no_ink, 255, 255, 255}, {black, 0, 0, 0}, {cyan, 0, 255, 255}};
  for (const auto& c : cases) {
    const Bytes jpeg = test::encode_jpeg_cmyk(16, 16, c.cmyk);
    auto dec = images::decode(jpeg, {images::Format::Jpeg, "JPEG"});
    ASSERT_TRUE(dec) << dec.error();
    ASSERT_EQ(dec->image.channels, 3);
    EXPECT_NEAR(px(dec->image, 8, 8)[0], c.r, 3);
    EXPECT_NEAR(px(dec->image, 8, 8)[1], c.g, 3);
    EXPECT_NEAR(px(dec->image, 8, 8)[2], c.b, 3);
  }
}

TEST(OptimizeImage, Refusals) {
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  // The signature is recognised although the format is not supported, so the error can name it.
  // Bytes without a known signature get the other message, and so does empty input.
  auto r = images::optimize_image_task(Bytes(gif.begin(), gif.end()), 2000, 82);
  EXPECT_EQ(r.error(), "the image format GIF is not supported");
  const std::string text = "just some text, not an image\n";
  EXPECT_EQ(images::optimize_image_task(Bytes(text.begin(), text.end()), 2000, 82).error(),
            "formato dell'immagine non riconosciuto");
  EXPECT_EQ(images::optimize_image_task({}, 2000, 82).error(), "formato dell'immagine non riconosciuto");

  // Damaged files: the decoder's own text.
  Bytes png = test::encode_png(photo(100, 100));
  // Half of the file still begins with the PNG signature, so it is recognised and the failure
  // comes from the decoder, which puts its format's name in front.
  png.resize(png.size() / 2);
  auto bad_png = images::optimize_image_task(png, 2000, 82);
  ASSERT_FALSE(bad_png);
  EXPECT_TRUE(bad_png.error().starts_with("PNG: ")) << bad_png.error();
  Bytes jpeg = test::encode_jpeg(photo(100, 100));
  jpeg.resize(40);
  auto bad_jpeg = images::optimize_image_task(jpeg, 2000, 82);
  ASSERT_FALSE(bad_jpeg);
  EXPECT_TRUE(bad_jpeg.error().starts_with("JPEG: ")) << bad_jpeg.error();
  Bytes webp = test::encode_webp_lossless(photo(100, 100));
  webp.resize(webp.size() / 2);
  // This picture is within the limit, and a fitting WebP is handed back as it is, so the refusal
  // shows that a damaged one is noticed before that.
  EXPECT_FALSE(images::optimize_image_task(webp, 2000, 82));

  // Over the decoding limit: a 30000 x 30000 BMP needs 2.7 GB.
  Bytes huge = test::encode_bmp(flat(2, 2, 3), 24);
  // Offsets 18 and 22 hold the width and the height in a BMP header. A real 2 x 2 file is written
  // first and only these two fields are changed.
  for (std::size_t at : {18u, 22u}) {
    const std::uint32_t v = 30000;
    // The fields are little-endian, so the lowest byte goes first: 30000 is 0x7530 and is written
    // as 30 75 00 00 in hex.
    for (int i = 0; i < 4; ++i) huge[at + i] = (v >> (8 * i)) & 0xFF;
  }
  // The file holds only a few pixels, so this answer has to come from the size in the header, not
  // from running out of data.
  EXPECT_EQ(images::optimize_image_task(huge, 2000, 82).error(), "the image needs more than 512 MiB to decode");
}

TEST(OptimizeImage, CommandRefusesJsonAndReadsHeaders) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  const auto entry = images::images_commands().at(0);
  auto json = test::invoke(*app, entry, test::json_request("optimize_image", {{"data", "x"}}));
  EXPECT_EQ(json.error, "serve il contenuto dell'immagine");
  const Bytes png = test::encode_png(photo(900, 600));
  // A header with a byte outside printable ASCII counts as missing: 2000, so no scaling.
  auto r = test::invoke(*app, entry, test::raw_request("optimize_image", png, {{"x-max-side", "3\xC2\xB0"}, {"x-quality", "abc"}}));
  ASSERT_EQ(r.kind, shell::Reply::Kind::Raw) << r.error;
  // Had the leading 3 been read as a number, it would have been clamped to 256 and the picture
  // scaled.
  EXPECT_EQ(test::inspect_webp(r.bytes).width, 900);
  // Header names match whatever their case, and the plus sign is accepted here as in the table
  // above: 600 x 300 / 900 = 200.
  auto s = test::invoke(*app, entry, test::raw_request("optimize_image", png, {{"X-Max-Side", "+300"}}));
  EXPECT_EQ(test::inspect_webp(s.bytes).width, 300);
  EXPECT_EQ(test::inspect_webp(s.bytes).height, 200);
}
