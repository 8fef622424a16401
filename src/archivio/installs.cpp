#include "archivio/installs.hpp"

#include <fstream>
#include <mutex>

#include "archivio/install.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

namespace {

std::expected<void, std::string> make_folder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> write_marker(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return std::unexpected(file.filename().string() + ": " + std::error_code(errno, std::generic_category()).message());
  return {};
}

// Fetches a package into memory and checks its signature before any of it touches the disk.
std::expected<std::string, std::string> verified_package(const Package& p, const std::string& what,
                                                         const ReleaseSource& source, const ProgressSink& progress) {
  auto got = download_stream(p.url, what, p.size, std::nullopt, progress);
  if (!got) return std::unexpected(got.error());
  if (auto v = verify_engine_signature(got->bytes, p.signature, source.public_key_b64); !v)
    return std::unexpected(v.error());
  return std::move(got->bytes);
}

}  // namespace

std::expected<std::string, std::string> install_engine(const fs::path& archivio, const ReleaseSource& source,
                                                       const ProgressSink& progress) {
  std::lock_guard serial(install_lock());
  auto m = fetch_manifest(source.base);
  if (!m) return std::unexpected(m.error());
  auto pkg = m->packages.find(kPlatformKey);
  if (pkg == m->packages.end()) return std::unexpected(std::string("L'Archivio non è disponibile su questo computer"));
  auto installed = engine_exe(archivio);
  if (!installed || installed->version != m->version) {
    auto bytes = verified_package(pkg->second, "engine", source, progress);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto i = install_engine_package(archivio, m->version, *bytes); !i) return std::unexpected(i.error());
  }
  fs::path models = archivio / "models";
  if (auto f = make_folder(models); !f) return std::unexpected(f.error());
  std::string names;
  for (const auto& model : m->models) {
    if (auto d = download_verified(models, model, "model", progress); !d) return std::unexpected(d.error());
    if (!names.empty()) names += '\n';
    names += model.file;
  }
  if (auto w = write_marker(models / "ready", names); !w) return std::unexpected(w.error());
  return m->version;
}

std::expected<void, std::string> install_local(const fs::path& archivio, const ReleaseSource& source,
                                               const ProgressSink& progress, std::string (*read_meminfo)()) {
  std::lock_guard serial(install_lock());
  auto m = fetch_manifest(source.base);
  if (!m) return std::unexpected(m.error());
  if (!m->local) return std::unexpected(std::string("Il modello sul computer non è ancora disponibile"));
  if (total_ram_gb(read_meminfo) < m->local->min_ram_gb)
    return std::unexpected("Servono almeno " + std::to_string(m->local->min_ram_gb) + " GB di memoria");
  fs::path models = archivio / "models";
  if (auto f = make_folder(models); !f) return f;
  if (auto d = download_verified(models, m->local->model, "local", progress); !d) return d;
  if (auto f = make_folder(archivio / "local"); !f) return f;
  return write_marker(archivio / "local/ready", m->local->model.file);
}

std::expected<void, std::string> install_audio(const fs::path& archivio, const ReleaseSource& source,
                                               const ProgressSink& progress) {
  std::lock_guard serial(install_lock());
  auto m = fetch_manifest(source.base);
  if (!m) return std::unexpected(m.error());
  if (!m->audio) return std::unexpected(std::string("Audio e video non sono ancora disponibili"));
  auto pkg = m->audio->packages.find(kPlatformKey);
  if (pkg == m->audio->packages.end())
    return std::unexpected(std::string("Audio e video non sono disponibili su questo computer"));
  auto bytes = verified_package(pkg->second, "audio", source, progress);
  if (!bytes) return std::unexpected(bytes.error());
  fs::path audio = archivio / "audio";
  std::error_code ignored;
  fs::remove_all(audio, ignored);
  if (auto f = make_folder(audio); !f) return f;
  if (auto u = unpack_tar_gz(*bytes, audio); !u) return u;
  fs::path models = archivio / "models";
  if (auto f = make_folder(models); !f) return f;
  if (auto d = download_verified(models, m->audio->model, "model", progress); !d) return d;
  return write_marker(audio / "ready", m->audio->model.file);
}

}  // namespace tavlo::archivio
