/*
 * Runs the three installs as coroutines that follow one pattern: wait for the install lock, fetch
 * the manifest, check that it offers the part for this computer, download and verify, then lay the
 * files down. A "ready" marker listing the model files is written as the last step, so it appears
 * only after everything before it succeeded. The models of all three share one "models" folder.
 * The first failure ends the install and returns its text.
 */
#include "archivio/installs.hpp"

#include "platform/folders.hpp"
#include "archivio/folders.hpp"
#include "archivio/install.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

namespace {

// Keeps only success or the error text, so a coroutine returning `expected<void>` can hand the
// result on as it is.
std::expected<void, std::string> make_folder(const fs::path& p) {
  if (auto made = platform::make_private_folder(p); !made) return std::unexpected(made.error());
  return {};
}

// Fetches a package into memory and checks its signature before any of it touches the disk; with
// `version`, the signature must have been made for that version.
boost::asio::awaitable<std::expected<std::string, std::string>> verified_package(Package p, std::string what,
                                                                               ReleaseSource source,
                                                                               ProgressSink progress,
                                                                               std::optional<std::string> version) {
  // The whole package is held in memory until the caller unpacks it. The parameters are taken by
  // value because the coroutine's frame must keep them across the wait.
  auto got = co_await download_stream(p.url, what, p.size, std::nullopt, std::move(progress), source.stall);
  if (!got) co_return std::unexpected(got.error());
  auto v = verify_engine_signature(got->bytes, p.signature, source.public_key_b64);
  if (!v) co_return std::unexpected(v.error());
  // The version compared is the one from the verified signature. A package properly signed for 1.9
  // is therefore refused when the manifest announces 2.0.
  if (version && !signed_for_version(*v, *version)) co_return std::unexpected(std::string("la firma del motore non è valida"));
  co_return std::move(got->bytes);
}

// Every install waits its turn at most this long.
constexpr auto kInstallTurn = std::chrono::hours(12);
const char* const kInstallBusy = "Un'altra installazione dell'Archivio è in corso";

}  // namespace

boost::asio::awaitable<std::expected<std::string, std::string>> install_engine(fs::path archivio, ReleaseSource source,
                                                                             ProgressSink progress) {
  // `turn` is a local of the coroutine, so it is held until the end and let go on every early
  // return too.
  auto turn = co_await install_lock().take(kInstallTurn);
  if (!turn) co_return std::unexpected(std::string(kInstallBusy));
  // Fetched only after the turn has come: the wait can last up to 12 hours, and a manifest read
  // before it could be out of date.
  auto m = co_await fetch_manifest(source.base, source.stall);
  if (!m) co_return std::unexpected(m.error());
  auto pkg = m->packages.find(kPlatformKey);
  if (pkg == m->packages.end())
    co_return std::unexpected(std::string("L'Archivio non è disponibile su questo computer"));
  // Looked up under the lock, so an engine that the previous install has just put in place is seen
  // and not downloaded again.
  auto installed = engine_exe(archivio);
  // Any difference counts, not only a newer version: with 1.3 installed and 1.2 in the manifest,
  // 1.2 is installed.
  if (!installed || installed->version != m->version) {
    // `progress` is copied here, not moved, because the model downloads below still report through
    // it.
    auto bytes = co_await verified_package(pkg->second, "engine", source, progress, m->version);
    if (!bytes) co_return std::unexpected(bytes.error());
    if (auto i = install_engine_package(archivio, m->version, *bytes); !i) co_return std::unexpected(i.error());
  } else {
    keep_private(archivio / "engine");  // what an older version left readable by others
  }
  fs::path models = archivio / "models";
  if (auto f = make_folder(models); !f) co_return std::unexpected(f.error());
  std::string names;
  // The engine is already swapped in at this point. If a model fails, the new engine stays and the
  // marker keeps its earlier content, or stays absent.
  for (const auto& model : m->models) {
    auto d = co_await download_verified(models, model, "model", progress, source.stall);
    if (!d) co_return std::unexpected(d.error());
    // Names are separated, not ended, by newlines: "a.bin" and "b.bin" give "a.bin\nb.bin", and no
    // models give an empty marker.
    if (!names.empty()) names += '\n';
    names += model.file;
  }
  if (auto w = write_private_file(models / "ready", names); !w) co_return std::unexpected(w.error());
  co_return m->version;
}

boost::asio::awaitable<std::expected<void, std::string>> install_local(fs::path archivio, ReleaseSource source,
                                                                     ProgressSink progress,
                                                                     std::string (*read_meminfo)()) {
  auto turn = co_await install_lock().take(kInstallTurn);
  if (!turn) co_return std::unexpected(std::string(kInstallBusy));
  auto m = co_await fetch_manifest(source.base, source.stall);
  if (!m) co_return std::unexpected(m.error());
  if (!m->local) co_return std::unexpected(std::string("Il modello sul computer non è ancora disponibile"));
  // Checked before the download starts. Unknown memory counts as 0, so it is refused whenever the
  // manifest asks for at least 1 GB.
  if (total_ram_gb(read_meminfo) < m->local->min_ram_gb)
    co_return std::unexpected("Servono almeno " + std::to_string(m->local->min_ram_gb) + " GB di memoria");
  fs::path models = archivio / "models";
  if (auto f = make_folder(models); !f) co_return f;
  auto d = co_await download_verified(models, m->local->model, "local", std::move(progress), source.stall);
  if (!d) co_return d;
  // Made only after the model has been downloaded. The model itself lies in "models"; this folder
  // receives the marker with its file name.
  if (auto f = make_folder(archivio / "local"); !f) co_return f;
  co_return write_private_file(archivio / "local/ready", m->local->model.file);
}

boost::asio::awaitable<std::expected<void, std::string>> install_audio(fs::path archivio, ReleaseSource source,
                                                                     ProgressSink progress) {
  auto turn = co_await install_lock().take(kInstallTurn);
  if (!turn) co_return std::unexpected(std::string(kInstallBusy));
  auto m = co_await fetch_manifest(source.base, source.stall);
  if (!m) co_return std::unexpected(m.error());
  if (!m->audio) co_return std::unexpected(std::string("Audio e video non sono ancora disponibili"));
  auto pkg = m->audio->packages.find(kPlatformKey);
  if (pkg == m->audio->packages.end())
    co_return std::unexpected(std::string("Audio e video non sono disponibili su questo computer"));
  // No version is passed, so the audio package must carry a valid signature but is not tied to a
  // particular version.
  auto bytes = co_await verified_package(pkg->second, "audio", source, progress, std::nullopt);
  if (!bytes) co_return std::unexpected(bytes.error());
  fs::path audio = archivio / "audio";
  std::error_code ignored;
  // The old pack is removed only when the new one is verified and in memory, so a failed download
  // leaves it usable. Its marker goes with it: if a later step fails, the audio folder has no
  // "ready" file until an install completes.
  fs::remove_all(audio, ignored);
  if (auto f = make_folder(audio); !f) co_return f;
  if (auto u = unpack_tar_gz(*bytes, audio); !u) co_return u;
  keep_private(audio);
  fs::path models = archivio / "models";
  if (auto f = make_folder(models); !f) co_return f;
  auto d = co_await download_verified(models, m->audio->model, "model", std::move(progress), source.stall);
  if (!d) co_return d;
  // Written after the model too, because the marker stands for both the unpacked programs and the
  // model file it names.
  co_return write_private_file(audio / "ready", m->audio->model.file);
}

}  // namespace tavlo::archivio
