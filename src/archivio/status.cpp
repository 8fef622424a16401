/*
 * Reports what is installed in the archive's folder and changes its switches. The folder itself is
 * the record: a switch is a marker file (`data/sync-on`, `local/on`), and `archivio_status` looks
 * at the disk afresh at each call. Switching changes the marker first and then stops the engine;
 * removal stops the engine first and then deletes.
 */
#include "archivio/status.hpp"

#include <charconv>

#include "archivio/engine.hpp"
#include "archivio/folders.hpp"
#include "platform/folders.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

namespace {

// `from_chars` takes no "+", so one is removed first. The whole text has to be a number that fits
// 32 bits: "2-beta", "" and "4294967296" all give 0.
std::uint32_t number_or_zero(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint32_t v = 0;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || err != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

// "0.1.9" gives 0 and 1, so it is outdated; "0.10.0" gives 0 and 10 and is not. Without a dot the
// minor part is 0, so "0" is outdated and "1" is not.
bool outdated_version(std::string_view version) {
  std::string v = trim(version);
  std::string_view rest(v);
  auto dot = rest.find('.');
  std::uint32_t major = number_or_zero(rest.substr(0, dot));
  std::uint32_t minor = 0;
  if (dot != std::string_view::npos) {
    rest.remove_prefix(dot + 1);
    minor = number_or_zero(rest.substr(0, rest.find('.')));
  }
  return major == 0 && minor < 2;
}

// `models/ready` names one file a line; blank lines are skipped and an empty list counts as ready.
// A name with a slash, or a file that is gone, makes the answer false.
bool models_ready(const fs::path& archivio) {
  auto text = read_text(archivio / "models" / "ready");
  if (!text) return false;
  std::size_t start = 0;
  while (start < text->size()) {
    auto nl = text->find('\n', start);
    std::string line = text->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line.find('/') != std::string::npos || line == ".." || !regular_file(archivio / "models" / line)))
      return false;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return true;
}

nlohmann::ordered_json archivio_status(Archivio& state, const fs::path& archivio, std::string (*read_meminfo)()) {
  auto installed = engine_exe(archivio);
  auto local = local_model(archivio);
  nlohmann::ordered_json s;
  s["supported"] = true;
  s["version"] = installed ? nlohmann::ordered_json(installed->version) : nlohmann::ordered_json();
  s["outdated"] = installed && outdated_version(installed->version);
  s["modelsReady"] = models_ready(archivio);
  s["running"] = engine_running(state);
  s["audioReady"] = audio_ready(archivio);
  s["ramGb"] = total_ram_gb(read_meminfo);
  s["localReady"] = local.has_value();
  // A marker left behind without its model reads as off.
  s["localOn"] = local.has_value() && regular_file(archivio / "local" / "on");
  s["syncOn"] = regular_file(archivio / "data" / "sync-on");
  return s;
}

boost::asio::awaitable<std::expected<void, std::string>> use_sync(Archivio& state, fs::path archivio, bool on) {
  if (on) {
    // An error here or at the marker returns before the engine is stopped, so a running one goes
    // on as it was.
    if (auto made = platform::make_private_folder(archivio / "data"); !made) co_return std::unexpected(made.error());
    if (auto w = write_private_file(archivio / "data" / "sync-on"); !w) co_return w;
  } else {
    std::error_code ignored;
    fs::remove(archivio / "data" / "sync-on", ignored);
  }
  co_await stop_engine(state);
  co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<void, std::string>> use_local(Archivio& state, fs::path archivio, bool on) {
  if (on) {
    if (!local_model(archivio)) co_return std::unexpected(std::string("Il modello sul computer non è scaricato"));
    if (auto w = write_private_file(archivio / "local" / "on"); !w) co_return w;
  } else {
    std::error_code ignored;
    fs::remove(archivio / "local" / "on", ignored);
  }
  co_await stop_engine(state);
  co_return std::expected<void, std::string>{};
}

// The engine is stopped before its files go. `archivio` is taken by value because it is still used
// after the wait.
boost::asio::awaitable<void> remove_installation(Archivio& state, fs::path archivio, bool data) {
  co_await stop_engine(state);
  for (const char* part : {"engine", "models", "audio"}) {
    std::error_code ignored;
    fs::remove_all(archivio / part, ignored);
  }
  if (data) {
    std::error_code ignored;
    fs::remove_all(archivio / "data", ignored);
  }
}

}  // namespace tavlo::archivio
