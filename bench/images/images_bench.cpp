// optimize_image against Debian's vipsthumbnail (and cwebp) on the same 24-megapixel JPEG, scaled to
// fit 2000 x 2000 and encoded as WebP at quality 82. Each tool runs as its own process, in alternating
// rounds; the median wall time and the peak resident memory of each are printed with the output sizes and
// the quality of each output (PSNR against an exact area-averaged reduction of the source). Figures: our
// time against vipsthumbnail's (target: at most 1.0), and the bytes at equal quality: vipsthumbnail runs
// again over a range of quality settings, and its size at our PSNR is interpolated from the two settings
// around it (target: at most 1.0).
//
//   images_bench [rounds]          (default 5, or TAVLO_BENCH_ROUNDS)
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

#include "bench_report.hpp"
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
  tavlo::bench::Report report("images_bench");
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : tavlo::bench::rounds(5);
  const fs::path dir = fs::temp_directory_path() / fmt::format("tavlo-images-bench-{}", getpid());
  fs::create_directories(dir);
  const fs::path input = dir / "photo-24mp.jpg";
  write_test_jpeg(input);
  std::printf("input: 6000 x 4000 JPEG, %zu bytes; target: fit 2000 x 2000, WebP quality 82; %d alternating rounds\n",
              static_cast<std::size_t>(fs::file_size(input)), rounds);

  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;

  const fs::path ours_out = dir / "ours.webp", vips_out = dir / "vips.webp", cwebp_out = dir / "cwebp.webp";
  const std::vector<std::string> ours_cmd = {self, "--optimize", input.string(), ours_out.string()};
  const std::vector<std::string> vips_cmd = {"vipsthumbnail", input.string(), "-s", "2000", "-o", vips_out.string() + "[Q=82]"};
  const bool have_vips = on_path("vipsthumbnail");
  std::vector<double> ours_s, vips_s, cwebp_s;
  long ours_peak = 0, vips_peak = 0;
  bool ok = true;
  auto timed = [&](const std::vector<std::string>& cmd, const fs::path& out, std::vector<double>& into, long& peak) {
    fs::remove(out);
    const Run r = run(cmd);
    if (!r.ok) ok = false;
    into.push_back(r.seconds);
    peak = std::max(peak, r.peak_kib);
  };
  long unused = 0;
  if (have_vips) {
    tavlo::bench::alternate(
        rounds, [&] { timed(ours_cmd, ours_out, ours_s, ours_peak); }, [&] { timed(vips_cmd, vips_out, vips_s, vips_peak); });
  } else {
    timed(ours_cmd, ours_out, ours_s, ours_peak);
  }
  if (on_path("cwebp"))
    timed({"cwebp", "-quiet", "-q", "82", "-resize", "2000", "0", input.string(), "-o", cwebp_out.string()}, cwebp_out,
          cwebp_s, unused);

  const Picture source = decode_jpeg(input);
  auto describe = [&](const char* name, const fs::path& out, const std::vector<double>& times, long peak) {
    const auto bytes = read_file(out);
    int w = 0, h = 0;
    WebPGetInfo(bytes.data(), bytes.size(), &w, &h);
    const double q = bytes.empty() ? -1 : psnr(source, decode_webp(bytes));
    report.note(fmt::format("{:<16} median {:.3f} s, peak {:.1f} MiB, {} B, {} x {}, PSNR {:.2f} dB", name,
                            tavlo::bench::median(times), peak / 1024.0, bytes.size(), w, h, q));
    return std::pair<std::size_t, double>{bytes.size(), q};
  };
  if (!ok) {
    report.failed("optimize_image against vipsthumbnail", "a run failed");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return report.finish();
  }
  const auto [ours_size, ours_psnr] = describe("optimize_image", ours_out, ours_s, ours_peak);
  if (!have_vips) {
    report.failed("optimize_image time against vipsthumbnail", "vipsthumbnail not found (Debian package libvips-tools)");
  } else {
    describe("vipsthumbnail", vips_out, vips_s, vips_peak);
    if (!cwebp_s.empty()) describe("cwebp -resize", cwebp_out, cwebp_s, 0);
    report.figure("time, 24 MP JPEG to a 2000 px WebP", "s", ours_s, vips_s, tavlo::bench::Better::Lower, 1.0);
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
    std::optional<double> at;
    for (std::size_t i = 1; i < curve.size() && !at; ++i)
      if (curve[i - 1].first <= ours_psnr && ours_psnr <= curve[i].first) {
        const double span = curve[i].first - curve[i - 1].first;
        const double f = span > 0 ? (ours_psnr - curve[i - 1].first) / span : 0;
        at = curve[i - 1].second + f * (curve[i].second - curve[i - 1].second);
      }
    if (at)
      report.figure(fmt::format("bytes at equal quality ({:.2f} dB)", ours_psnr), "B", {double(ours_size)}, {*at},
                    tavlo::bench::Better::Lower, 1.0);
    else
      report.failed("bytes at equal quality",
                    fmt::format("our PSNR {:.2f} dB is outside vipsthumbnail's range (Q 70-95)", ours_psnr));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return report.finish();
}
