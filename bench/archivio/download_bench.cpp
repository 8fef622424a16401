// A 500 MB model download through the install's own path (streamed to its part file, hashed on the way,
// committed by its digest) from a plain HTTP server in another process. Memory must stay flat: prints the
// peak resident size before and after, its growth against the file's size, and the verdict (target: the
// peak grows by less than 32 MiB, whatever the file's size). The time is printed against curl's own on
// the same file, for scale.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archivio/download.hpp"
#include "platform/await.hpp"

namespace fs = std::filesystem;

namespace {

long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  return out;
}

}  // namespace

int main() {
  const std::uint64_t size = 500ull << 20;
  fs::path dir = fs::temp_directory_path() / ("tavlo-download-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "served");
  fs::create_directories(dir / "models");
  {
    // Not sparse: the server reads real pages.
    std::ofstream out(dir / "served/model.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
    for (std::uint64_t i = 0; i < (size >> 20); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  std::string digest = run("sha256sum '" + (dir / "served/model.bin").string() + "' | cut -d' ' -f1");
  digest.resize(64);
  // A server of its own process: python's http.server, on a port it picks.
  const std::string log = (dir / "server.log").string();
  std::system(("cd '" + (dir / "served").string() + "' && (python3 -u -m http.server 0 --bind 127.0.0.1 > '" + log +
               "' 2>&1 & echo $! > '" + (dir / "server.pid").string() + "')")
                  .c_str());
  int port = 0;
  for (int i = 0; i < 500 && !port; ++i) {
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto at = all.find(" port ");
    if (at != std::string::npos) port = std::atoi(all.c_str() + at + 6);
    if (!port) ::usleep(10000);
  }
  if (!port) {
    std::printf("the file server did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/model.bin";
  tavlo::archivio::Model model{"model.bin", size, digest, url};

  const long before = peak_kib();
  auto t0 = std::chrono::steady_clock::now();
  int events = 0;
  tavlo::archivio::ProgressSink count = [&](nlohmann::json) { ++events; };
  auto done = tavlo::platform::run_here(tavlo::archivio::download_verified(dir / "models", model, "model", count));
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long after = peak_kib();
  auto t1 = std::chrono::steady_clock::now();
  run("curl -s -o /dev/null '" + url + "'");
  const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();

  std::string pid = run("cat '" + (dir / "server.pid").string() + "'");
  if (std::atoi(pid.c_str()) > 0) ::kill(std::atoi(pid.c_str()), SIGTERM);
  const bool ok = done && fs::file_size(dir / "models/model.bin") == size;
  fs::remove_all(dir);
  if (!ok) {
    std::printf("download failed: %s\n", done ? "wrong size" : done.error().c_str());
    return 1;
  }
  const double growth_mib = (after - before) / 1024.0;
  std::printf("500 MiB model: %.2f s (%.0f MB/s), %d progress events; curl to /dev/null: %.2f s; ratio (curl / ours) %.2f\n",
              ours, size / ours / 1e6, events, theirs, theirs / ours);
  std::printf("peak resident size: %ld KiB before, %ld KiB after: grew %.1f MiB for a %.0f MiB file (%.3f of its size)\n",
              before, after, growth_mib, size / 1048576.0, growth_mib / (size / 1048576.0));
  std::printf("memory flat (growth under 32 MiB): %s\n", growth_mib < 32 ? "PASS" : "FAIL");
  return 0;
}
