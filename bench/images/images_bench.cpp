// optimize_image against Debian's vipsthumbnail (and cwebp) on the same 24-megapixel JPEG, scaled to
// fit 2000 x 2000 and encoded as WebP at quality 82. Each tool runs as its own process, several times;
// the best wall time and the peak resident memory of each are printed with the output sizes.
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
};

Result measure(const std::string& name, const std::vector<std::string>& argv, const fs::path& out, int runs) {
  Result res{name, {}, 0, 0, 0};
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

  std::printf("%-16s %10s %12s %12s %12s\n", "tool", "time (s)", "peak (MiB)", "output (B)", "size");
  for (const auto& r : results) {
    if (!r.best.ok) {
      std::printf("%-16s failed\n", r.name.c_str());
      continue;
    }
    std::printf("%-16s %10.3f %12.1f %12zu %7d x %d\n", r.name.c_str(), r.best.seconds, r.best.peak_kib / 1024.0,
                r.size, r.width, r.height);
  }
  if (results.size() > 1 && results[0].best.ok && results[1].best.ok) {
    const double ratio = results[0].best.seconds / results[1].best.seconds;
    std::printf("\ntime ratio optimize_image / vipsthumbnail: %.2f (target: at most 1.00) %s\n", ratio,
                ratio <= 1.0 ? "ok" : "SLOWER");
    std::printf("size ratio optimize_image / vipsthumbnail: %.2f\n",
                double(results[0].size) / double(std::max<std::size_t>(results[1].size, 1)));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
