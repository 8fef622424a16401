// optimize_image against Debian's vipsthumbnail (and cwebp) on the same 24-megapixel JPEG, scaled to
// fit 2000 x 2000 and encoded as WebP at quality 82. Each tool runs as its own process, several times;
// the best wall time and the peak resident memory of each are printed with the output sizes and the
// quality of each output (PSNR against an exact area-averaged reduction of the source). The bytes are then
// compared at equal quality: vipsthumbnail runs again over a range of quality settings, and its size at
// our PSNR is interpolated from the two settings around it.
//
//   images_bench [runs]          (default 5)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
#include <webp/decode.h>

#include "images/optimize.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A photo-like 6000 x 4000 picture: soft gradients, hard edges, fine texture and sensor-like grain,
// so that the JPEG decoder and the encoder see the work that a camera picture gives them.
void write_test_jpeg(const fs::path& path) {
  const std::uint32_t w = 6000, h = 4000;
  std::vector<std::uint8_t> row(w * 3);
  std::mt19937 rng(42);
  std::normal_distribution<float> grain(0.f, 5.f);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float sky = 0.6f + 0.4f * std::sin(x * 0.0011f) * std::cos(y * 0.0017f);
      const bool hill = y > 2200 + 300 * std::sin(x * 0.002f) + 40 * std::sin(x * 0.03f);
      const float texture = 0.5f + 0.5f * std::sin(x * 0.21f + std::sin(y * 0.13f) * 3.f);
      float r, g, b;
      if (hill) {
        r = 60 + 50 * texture; g = 90 + 70 * texture; b = 40 + 20 * texture;
      } else {
        r = 120 * sky + 40; g = 160 * sky + 40; b = 220 * sky + 30;
      }
      if (((x / 400) + (y / 300)) % 7 == 0 && hill) { r = 200; g = 60; b = 50; }
      const float n = grain(rng);
      row[x * 3] = static_cast<std::uint8_t>(std::clamp(r + n, 0.f, 255.f));
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g + n, 0.f, 255.f));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(b + n, 0.f, 255.f));
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

Picture decode_jpeg(const fs::path& path) {
  Picture p;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return p;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  p.width = static_cast<int>(cinfo.output_width);
  p.height = static_cast<int>(cinfo.output_height);
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * p.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return p;
}

Picture decode_webp(const std::vector<std::uint8_t>& bytes) {
  Picture p;
  std::uint8_t* rgb = WebPDecodeRGB(bytes.data(), bytes.size(), &p.width, &p.height);
  if (!rgb) return {};
  p.rgb.assign(rgb, rgb + static_cast<std::size_t>(p.width) * p.height * 3);
  WebPFree(rgb);
  return p;
}

// Each output pixel is the mean of the source area it covers, source pixels weighted by how much of
// them lies inside it (the area's edges fall between pixels unless the factor is a whole number: 4000
// rows to 1333 is 3.00075 each). Cutting the areas at whole source pixels instead would shift the
// reference by up to a source pixel, and favour a scaler that shifts the same way.
Picture area_reduce(const Picture& src, int w, int h) {
  struct Tap { int at; double weight; };
  auto taps = [](int in, int out) {
    std::vector<std::vector<Tap>> t(out);
    const double s = double(in) / out;
    for (int i = 0; i < out; ++i) {
      const double a = i * s, b = (i + 1) * s;
      for (int j = static_cast<int>(a); j < in && j < b; ++j) {
        const double covered = std::min<double>(j + 1, b) - std::max<double>(j, a);
        if (covered > 0) t[i].push_back({j, covered / s});
      }
    }
    return t;
  };
  const auto tx = taps(src.width, w), ty = taps(src.height, h);
  std::vector<double> rows(static_cast<std::size_t>(src.height) * w * 3);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (const Tap& t : tx[x]) sum += t.weight * src.rgb[(static_cast<std::size_t>(y) * src.width + t.at) * 3 + c];
        rows[(static_cast<std::size_t>(y) * w + x) * 3 + c] = sum;
      }
  Picture out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (const Tap& t : ty[y]) sum += t.weight * rows[(static_cast<std::size_t>(t.at) * w + x) * 3 + c];
        out.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
  return out;
}

// PSNR in dB of `p` against the source reduced to the same size; negative when `p` could not be read.
double psnr(const Picture& source, const Picture& p) {
  if (p.rgb.empty()) return -1;
  const Picture ref = area_reduce(source, p.width, p.height);
  double se = 0;
  for (std::size_t i = 0; i < ref.rgb.size(); ++i) {
    const double d = double(ref.rgb[i]) - p.rgb[i];
    se += d * d;
  }
  const double mse = se / ref.rgb.size();
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

Run run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

struct Result {
  std::string name;
  Run best;
  std::size_t size = 0;
  int width = 0, height = 0;
  double psnr = -1;
  fs::path out;
};

Result measure(const std::string& name, const std::vector<std::string>& argv, const fs::path& out, int runs) {
  Result res{name, {}, 0, 0, 0, -1, {}};
  res.best.seconds = 1e9;
  for (int i = 0; i < runs; ++i) {
    fs::remove(out);
    const Run r = run(argv);
    if (!r.ok) {
      res.best.ok = false;
      return res;
    }
    if (r.seconds < res.best.seconds) res.best.seconds = r.seconds;
    res.best.peak_kib = std::max(res.best.peak_kib, r.peak_kib);
    res.best.ok = true;
  }
  const auto bytes = read_file(out);
  res.size = bytes.size();
  WebPGetInfo(bytes.data(), bytes.size(), &res.width, &res.height);
  res.out = out;
  return res;
}

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  std::size_t at = 0;
  while (at <= p.size()) {
    const auto end = p.find(':', at);
    const fs::path dir = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (fs::exists(dir / tool)) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: one optimisation, as the command does it.
  if (argc == 4 && std::string(argv[1]) == "--optimize") {
    const auto in = read_file(argv[2]);
    auto out = tavlo::images::optimize_image_task(in, 2000, 82.f);
    if (!out) {
      std::fprintf(stderr, "%s\n", out.error().c_str());
      return 1;
    }
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out->data()), out->size());
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path dir = fs::temp_directory_path() / fmt::format("tavlo-images-bench-{}", getpid());
  fs::create_directories(dir);
  const fs::path input = dir / "photo-24mp.jpg";
  write_test_jpeg(input);
  std::printf("input: 6000 x 4000 JPEG, %zu bytes; target: fit 2000 x 2000, WebP quality 82; best of %d runs\n\n",
              static_cast<std::size_t>(fs::file_size(input)), runs);

  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;

  std::vector<Result> results;
  results.push_back(measure("optimize_image", {self, "--optimize", input.string(), (dir / "ours.webp").string()},
                            dir / "ours.webp", runs));
  if (on_path("vipsthumbnail")) {
    results.push_back(measure("vipsthumbnail",
                              {"vipsthumbnail", input.string(), "-s", "2000", "-o", (dir / "vips.webp").string() + "[Q=82]"},
                              dir / "vips.webp", runs));
  } else {
    std::printf("vipsthumbnail not found (Debian package libvips-tools)\n");
  }
  if (on_path("cwebp")) {
    results.push_back(measure("cwebp -resize", {"cwebp", "-quiet", "-q", "82", "-resize", "2000", "0", input.string(),
                                                "-o", (dir / "cwebp.webp").string()},
                              dir / "cwebp.webp", runs));
  }

  const Picture source = decode_jpeg(input);
  for (auto& r : results)
    if (r.best.ok) r.psnr = psnr(source, decode_webp(read_file(r.out)));

  std::printf("%-16s %10s %12s %12s %12s %10s\n", "tool", "time (s)", "peak (MiB)", "output (B)", "size", "PSNR (dB)");
  for (const auto& r : results) {
    if (!r.best.ok) {
      std::printf("%-16s failed\n", r.name.c_str());
      continue;
    }
    std::printf("%-16s %10.3f %12.1f %12zu %7d x %-4d %10.2f\n", r.name.c_str(), r.best.seconds,
                r.best.peak_kib / 1024.0, r.size, r.width, r.height, r.psnr);
  }
  bool all_met = true;
  if (results.size() > 1 && results[0].best.ok && results[1].best.ok) {
    const double ratio = results[0].best.seconds / results[1].best.seconds;
    all_met = ratio <= 1.0;
    std::printf("\ntime ratio optimize_image / vipsthumbnail: %.2f (target: at most 1.00) %s\n", ratio,
                ratio <= 1.0 ? "met" : "NOT MET");
    std::printf("size ratio at the settings given (Q 82): %.3f, PSNR %.2f dB against %.2f dB\n",
                double(results[0].size) / double(std::max<std::size_t>(results[1].size, 1)), results[0].psnr,
                results[1].psnr);
    // vipsthumbnail's size and quality over a range of settings; its size at our PSNR lies between two.
    std::vector<std::pair<double, double>> curve;  // (PSNR, bytes), by setting
    const fs::path q_out = dir / "vips-q.webp";
    for (int q = 70; q <= 95; q += 1) {
      fs::remove(q_out);
      if (!run({"vipsthumbnail", input.string(), "-s", "2000", "-o", q_out.string() + fmt::format("[Q={}]", q)}).ok)
        continue;
      const auto bytes = read_file(q_out);
      curve.emplace_back(psnr(source, decode_webp(bytes)), double(bytes.size()));
    }
    std::sort(curve.begin(), curve.end());
    const double want = results[0].psnr;
    std::optional<double> at;
    for (std::size_t i = 1; i < curve.size() && !at; ++i)
      if (curve[i - 1].first <= want && want <= curve[i].first) {
        const double span = curve[i].first - curve[i - 1].first;
        const double f = span > 0 ? (want - curve[i - 1].first) / span : 0;
        at = curve[i - 1].second + f * (curve[i].second - curve[i - 1].second);
      }
    if (at) {
      const double r = double(results[0].size) / *at;
      all_met = all_met && r <= 1.0;
      std::printf("size ratio at equal quality (%.2f dB): %.3f (vipsthumbnail %.0f B there; target: at most 1.00) %s\n",
                  want, r, *at, r <= 1.0 ? "met" : "NOT MET");
    } else {
      all_met = false;
      std::printf("size at equal quality: our PSNR %.2f dB is outside vipsthumbnail's range (Q 70-95)\n", want);
    }
  }
  std::printf("verdict: %s\n", all_met ? "every target met" : "NOT every target met");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
