// A 500 MiB model download through the install's own path (streamed to its part file, hashed on the way,
// committed by its digest) from a plain HTTP server in another process (python's http.server), against
// curl writing the same file into the same folder, in alternating rounds. Figures: memory stays flat (the
// peak resident size grows by less than 32 MiB, whatever the file's size: at most 0.064 of the file) and
// the time against curl's (target: at most 2.0). The server is ended and the folder removed however the
// run ends.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "archivio/download.hpp"
#include "bench_report.hpp"
#include "platform/await.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;

namespace {

long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

// The folder of the run, removed with everything in it when the run ends.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("tavlo-download-bench-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

int main() {
  tavlo::bench::Report report("archivio_download_bench");
  const std::uint64_t size = 500ull << 20;
  Scratch scratch;
  const fs::path& dir = scratch.dir;
  fs::create_directories(dir / "served");
  fs::create_directories(dir / "models");
  {
    // Not sparse: the server reads real pages.
    std::ofstream out(dir / "served/model.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
    for (std::uint64_t i = 0; i < (size >> 20); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // The server, a child of ours in a group of its own: ended (the whole group) when `server` goes.
  tavlo::platform::ProcessOptions o;
  o.program = tavlo::platform::find_on_path("python3").value_or("/usr/bin/python3");
  o.args = {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", (dir / "served").string()};
  o.out = tavlo::platform::Stdio::Pipe;
  o.err = tavlo::platform::Stdio::Null;
  o.new_group = true;
  auto server = tavlo::platform::Process::spawn(o);
  if (!server) {
    report.failed("500 MiB download", "the file server did not start: " + server.error());
    return report.finish();
  }
  struct EndServer {
    tavlo::platform::Process& p;
    ~EndServer() {
      p.kill_tree();
      (void)p.wait();
    }
  } end_server{*server};
  // "Serving HTTP on 127.0.0.1 port N ...": waited for as long as a loaded machine needs, not 5 s.
  int port = 0;
  {
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[256];
    const int fd = server->stdout_fd();
    while (!port && std::chrono::steady_clock::now() < give_up) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      if (auto at = text.find(" port "); at != std::string::npos) port = std::atoi(text.c_str() + at + 6);
    }
  }
  if (!port) {
    report.failed("500 MiB download", "the file server did not say its port within 60 s");
    return report.finish();
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/model.bin", port);
  std::string digest;
  {
    FILE* p = ::popen(("sha256sum '" + (dir / "served/model.bin").string() + "'").c_str(), "r");
    char buf[128] = {0};
    if (p && std::fgets(buf, sizeof buf, p)) digest.assign(buf, 64);
    if (p) ::pclose(p);
  }
  tavlo::archivio::Model model{"model.bin", size, digest, url};

  std::vector<double> ours, curl, growth;
  bool ok = true;
  std::string failure;
  tavlo::bench::alternate(
      tavlo::bench::rounds(3),
      [&] {
        fs::remove(dir / "models/model.bin");
        const long before = peak_kib();
        auto t0 = std::chrono::steady_clock::now();
        tavlo::archivio::ProgressSink count = [](nlohmann::json) {};
        auto done = tavlo::platform::run_here(tavlo::archivio::download_verified(dir / "models", model, "model", count));
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        growth.push_back((peak_kib() - before) / 1024.0);
        if (!done || fs::file_size(dir / "models/model.bin") != size) {
          ok = false;
          failure = done ? "the file has the wrong size" : done.error();
        }
        fs::remove(dir / "models/model.bin");
      },
      [&] {
        auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(("curl -s --noproxy '*' -o '" + (dir / "models/curl.bin").string() + "' '" + url + "'").c_str());
        curl.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (rc != 0) {
          ok = false;
          failure = "curl failed";
        }
        fs::remove(dir / "models/curl.bin");
      });
  if (!ok) {
    report.failed("500 MiB download", failure);
    return report.finish();
  }
  // The first download grows the peak by what the path holds at most; later ones reuse that room.
  report.note(fmt::format("peak growth per round: {}", fmt::join(growth, " MiB, ")) + " MiB");
  report.figure("peak memory growth, as a share of the file", "MiB", {growth.front()}, {size / 1048576.0},
                tavlo::bench::Better::Lower, 32.0 / 500.0);
  report.figure("500 MiB model download, time", "s", ours, curl, tavlo::bench::Better::Lower, 2.0);
  return report.finish();
}
