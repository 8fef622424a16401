// Verifying a 100 MB package as an install does, against the same work by `openssl dgst -sha256` and
// `minisign -V` on the same file in the page cache (the same libraries' digests on both sides). Our side
// follows the install's own path fed from the file instead of the network: each piece read is added to
// the SHA-256 and to the bytes held, as a download's pieces are, then the signature is checked over the
// bytes held (minisign's BLAKE2b prehash and Ed25519). Alternating rounds, each the best of 3 runs of its
// side; figure: our time against theirs (target: at most 1.11, that is at least 0.9 of their speed).
// Beside it, for scale, the check alone on bytes already held.
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archivio/release.hpp"
#include "bench_report.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out(fs::file_size(p), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

std::string b64_file(const fs::path& p) {
  std::string raw = slurp(p);
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The file read in pieces of 1 MiB into `held`, each piece added to a SHA-256 on its way, as the install's
// download does with the pieces it receives.
bool read_as_downloaded(const fs::path& file, std::string& held) {
  held.clear();
  held.reserve(fs::file_size(file));
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
  std::vector<char> piece(1 << 20);
  ssize_t n;
  while ((n = ::read(fd, piece.data(), piece.size())) > 0) {
    EVP_DigestUpdate(sha.get(), piece.data(), static_cast<std::size_t>(n));
    held.append(piece.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(sha.get(), d, &len);
  return n == 0 && len == 32;
}

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!f()) {
      std::fprintf(stderr, "a run failed\n");
      return -1.0;
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  tavlo::bench::Report report("archivio_package_bench");
  tavlo::bench::Scratch dir("tavlo-package-bench");
  fs::path pkg = dir / "package.tar.gz";
  {
    std::mt19937_64 rng(42);
    std::string block(1 << 20, '\0');
    std::ofstream out(pkg, std::ios::binary);
    for (int mb = 0; mb < 100; ++mb) {
      for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        auto v = rng();
        std::memcpy(block.data() + i, &v, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  std::string q = "'";
  auto quoted = [&](const fs::path& p) { return q + p.string() + q; };
  if (std::system(("minisign -G -W -f -p " + quoted(dir / "k.pub") + " -s " + quoted(dir / "k.key") + " >/dev/null").c_str()) != 0 ||
      std::system(("minisign -S -s " + quoted(dir / "k.key") + " -m " + quoted(pkg) + " -x " + quoted(dir / "p.minisig") +
                   " </dev/null >/dev/null").c_str()) != 0) {
    report.failed("100 MB package: SHA-256 and minisign check", "minisign is needed");
    return report.finish();
  }
  std::string key = b64_file(dir / "k.pub"), sig = b64_file(dir / "p.minisig");
  slurp(pkg);  // the file in the page cache for both sides

  std::string held_bytes;
  std::vector<double> ours, theirs;
  tavlo::bench::alternate(
      tavlo::bench::rounds(5),
      [&] {
        ours.push_back(best_of(3, [&] {
          return read_as_downloaded(pkg, held_bytes) &&
                 tavlo::archivio::verify_engine_signature(held_bytes, sig, key).has_value();
        }));
      },
      [&] {
        theirs.push_back(best_of(3, [&] {
          return std::system(("openssl dgst -sha256 " + quoted(pkg) + " >/dev/null && minisign -Vq -p " + quoted(dir / "k.pub") +
                              " -m " + quoted(pkg) + " -x " + quoted(dir / "p.minisig"))
                                 .c_str()) == 0;
        }));
      });
  const std::string held = slurp(pkg);
  const double on_held = best_of(3, [&] { return tavlo::archivio::verify_engine_signature(held, sig, key).has_value(); });
  for (double t : ours)
    if (t < 0) ours.clear();
  for (double t : theirs)
    if (t < 0) theirs.clear();
  report.note("the signature check alone on bytes already held: " + std::to_string(on_held) + " s");
  report.figure("100 MB package from the file: SHA-256 and minisign check", "s", ours, theirs, tavlo::bench::Better::Lower, 1.11);
  return report.finish();
}
