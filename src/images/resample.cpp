// Lanczos3 resampling, separable: for each output row a vertical pass over the source rows that
// contribute (contiguous, so the compiler vectorises it), then a horizontal pass over that one row.
// Output rows are shared out among a few threads.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "images/image.hpp"

namespace tavlo::images {
namespace {

// The windowed sinc, sinc(x) * sinc(x / 3): 1 at the centre, 0 at the other whole numbers and from
// 3 outwards, negative between 1 and 2.
double lanczos3(double x) {
  x = std::abs(x);
  // The formula is 0 / 0 at the centre; its limit there is 1.
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Per output index: the first contributing input index and the normalised weights.
struct Taps {
  // The range first[i] .. first[i] + count[i] stays inside the source. Weights past count[i] are
  // padding that keeps a fixed step between output indexes.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `width` per output index
  std::uint32_t width = 0;
};

Taps taps(std::uint32_t in, std::uint32_t out) {
  const double scale = double(in) / out;
  // When shrinking, the kernel is stretched by the scale so that it covers all the source pixels
  // behind an output pixel, which prevents aliasing. When enlarging it keeps its natural reach of
  // 3.
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  Taps t;
  t.width = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);
  t.first.resize(out);
  t.count.resize(out);
  t.weights.assign(std::size_t(out) * t.width, 0.f);
  std::vector<double> w(t.width);
  for (std::uint32_t i = 0; i < out; ++i) {
    // Pixel centres lie at half positions. For 4000 to 1000 the scale is 4 and the support 12;
    // output 0 is centred on 2.0, its range -9 .. 14 is cut to 0 .. 14, and 14 taps remain.
    const double center = (i + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(center - support + 0.5);
    auto hi = static_cast<std::int64_t>(center + support + 0.5);
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in);
    // Capped at the row length of the table, so that neither `w` nor the next index's weights are
    // overrun.
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(hi - lo, t.width));
    double sum = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      w[k] = lanczos3((lo + k - center + 0.5) / filter_scale);
      sum += w[k];
    }
    t.first[i] = static_cast<std::uint32_t>(lo);
    t.count[i] = n;
    // Dividing by the sum makes the weights add up to 1. Without it flat areas would change
    // brightness, above all at the edges, where taps are cut off.
    for (std::uint32_t k = 0; k < n; ++k) t.weights[std::size_t(i) * t.width + k] = static_cast<float>(sum != 0 ? w[k] / sum : 0);
  }
  return t;
}

// The negative lobes can push a result below 0 or above 255 next to sharp edges. The limits apply
// before the cast, because converting an out-of-range float to an integer is undefined.
inline std::uint8_t clamp8(float v) {
  v = std::nearbyint(v);
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The channel count is a template parameter so that the inner loops have a fixed length; `rows`
// picks the instance.
template <int C>
void horizontal(const float* row, std::uint8_t* out, const Taps& h, std::uint32_t out_w) {
  for (std::uint32_t x = 0; x < out_w; ++x) {
    const float* w = &h.weights[std::size_t(x) * h.width];
    const float* s = row + std::size_t(h.first[x]) * C;
    float acc[C] = {};
    for (std::uint32_t k = 0; k < h.count[x]; ++k)
      for (int c = 0; c < C; ++c) acc[c] += w[k] * s[k * C + c];
    for (int c = 0; c < C; ++c) out[std::size_t(x) * C + c] = clamp8(acc[c]);
  }
}

// Writes only rows y0 .. y1 of `dst` and has its own `tmp`, so several threads can run it on one
// image without a lock. `v` is empty when scale_y is false, and `h` when scale_x is false; they
// must not be read then.
void rows(const Image& src, Image& dst, const Taps& v, const Taps& h, bool scale_x, bool scale_y,
          std::uint32_t y0, std::uint32_t y1) {
  const std::size_t in_stride = src.stride();
  std::vector<float> tmp(in_stride);
  for (std::uint32_t y = y0; y < y1; ++y) {
    if (scale_y) {
      std::fill(tmp.begin(), tmp.end(), 0.f);
      const float* w = &v.weights[std::size_t(y) * v.width];
      for (std::uint32_t k = 0; k < v.count[y]; ++k) {
        const std::uint8_t* s = src.pixels.data() + std::size_t(v.first[y] + k) * in_stride;
        const float wk = w[k];
        float* t = tmp.data();
        for (std::size_t i = 0; i < in_stride; ++i) t[i] += wk * static_cast<float>(s[i]);
      }
    } else {
      const std::uint8_t* s = src.pixels.data() + std::size_t(y) * in_stride;
      for (std::size_t i = 0; i < in_stride; ++i) tmp[i] = s[i];
    }
    std::uint8_t* out = dst.pixels.data() + std::size_t(y) * dst.stride();
    // With the width unchanged, source and output rows have equal strides, so the samples need
    // only rounding.
    if (!scale_x) {
      for (std::size_t i = 0; i < in_stride; ++i) out[i] = clamp8(tmp[i]);
      continue;
    }
    switch (src.channels) {
      case 1: horizontal<1>(tmp.data(), out, h, dst.width); break;
      case 2: horizontal<2>(tmp.data(), out, h, dst.width); break;
      case 3: horizontal<3>(tmp.data(), out, h, dst.width); break;
      default: horizontal<4>(tmp.data(), out, h, dst.width); break;
    }
  }
}

}  // namespace

Image resize_lanczos3(const Image& src, std::uint32_t width, std::uint32_t height) {
  if (width == src.width && height == src.height) return src;
  Image dst;
  dst.width = width;
  dst.height = height;
  dst.channels = src.channels;
  // Sized before any thread starts: the threads write through pointers into this buffer, which
  // must not move.
  dst.pixels.resize(dst.stride() * height);
  const bool scale_x = width != src.width, scale_y = height != src.height;
  const Taps h = scale_x ? taps(src.width, width) : Taps{};
  const Taps v = scale_y ? taps(src.height, height) : Taps{};
  // Enough rows per thread to be worth a thread.
  const std::uint64_t work = std::uint64_t(src.stride()) * height;
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1.
  unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
  // One thread for each full MiB of source stride times output rows: 12000 bytes x 1500 rows is 17
  // MiB, so the cap of 8 decides, while anything under 2 MiB stays on the calling thread.
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, std::max<std::uint64_t>(work / (1u << 20), 1)));
  threads = std::min<unsigned>(threads, height);
  if (threads <= 1) {
    rows(src, dst, v, h, scale_x, scale_y, 0, height);
    return dst;
  }
  std::vector<std::jthread> pool;
  // Rounded up so that no row is left over: 10 rows on 4 threads give 3, 3, 3 and 1.
  const std::uint32_t per = (height + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint32_t y0 = t * per, y1 = std::min(height, y0 + per);
    // Rounding up can use up the rows early: 9 rows on 8 threads take 2 each, so the sixth thread
    // would start at row 10.
    if (y0 >= y1) break;
    // The bounds are captured by value because they change with each turn of the loop; the rest is
    // by reference and must live until the join.
    pool.emplace_back([&, y0, y1] { rows(src, dst, v, h, scale_x, scale_y, y0, y1); });
  }
  // Joined before `dst` is moved out.
  pool.clear();
  return dst;
}

// Walks the output and looks up the source pixel for each position, so every output pixel is
// written exactly once.
Image orient(const Image& src, int o) {
  if (o < 2 || o > 8) return src;
  Image dst;
  dst.channels = src.channels;
  const std::uint32_t W = src.width, H = src.height;
  const bool swap = swaps_axes(o);
  dst.width = swap ? H : W;
  dst.height = swap ? W : H;
  dst.pixels.resize(dst.stride() * dst.height);
  const int C = src.channels;
  for (std::uint32_t y = 0; y < dst.height; ++y) {
    for (std::uint32_t x = 0; x < dst.width; ++x) {
      std::uint32_t sx, sy;
      // Orientation 6, for example, fills the output's top left from the source's bottom left (0,
      // H - 1) and its top right from the source's top left: a quarter turn clockwise. Cases 5 to
      // 8 read sx from y and sy from x, which is why the sides are exchanged above.
      switch (o) {
        case 2: sx = W - 1 - x; sy = y; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sx = x; sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        default: sx = W - 1 - y; sy = x; break;  // 8
      }
      const std::uint8_t* s = src.pixels.data() + std::size_t(sy) * src.stride() + std::size_t(sx) * C;
      std::copy(s, s + C, dst.pixels.data() + std::size_t(y) * dst.stride() + std::size_t(x) * C);
    }
  }
  return dst;
}

Image to_rgba(Image src) {
  if (src.channels == 4) return src;
  Image dst;
  dst.width = src.width;
  dst.height = src.height;
  dst.channels = 4;
  const std::size_t n = std::size_t(src.width) * src.height;
  dst.pixels.resize(n * 4);
  const std::uint8_t* s = src.pixels.data();
  std::uint8_t* d = dst.pixels.data();
  for (std::size_t i = 0; i < n; ++i, d += 4) {
    switch (src.channels) {
      case 1: d[0] = d[1] = d[2] = s[i]; d[3] = 255; break;
      case 2: d[0] = d[1] = d[2] = s[i * 2]; d[3] = s[i * 2 + 1]; break;
      // Taken as three channels; four have already returned.
      default: d[0] = s[i * 3]; d[1] = s[i * 3 + 1]; d[2] = s[i * 3 + 2]; d[3] = 255; break;
    }
  }
  return dst;
}

}  // namespace tavlo::images
