// The self-updater: the release server's update manifest, the package download with progress, its
// minisign signature (Ed25519, plain or BLAKE2b-prehashed) checked against the built-in key, and the
// install: the package is unpacked into a staging folder beside the installed one, which is then
// swapped in with one atomic rename. A package that fails the check is never unpacked.
//
// Update manifest (JSON at the endpoint):
//   {"version": "0.0.54", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../tavlo-0.0.54.tar.gz", "signature": "<.minisig>"}}}
//   ("url" and "signature" may also stand at the top level). The signature is the text of the
//   minisign signature file, or its base64.
// Package: a gzip-compressed tar of the application folder: the program and the marker file
// ".tavlo-app" at its top level. Only a folder holding that marker is ever replaced.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "platform/extra_ca.hpp"
#include "shell/manifest.hpp"
#include "shell/minisign.hpp"
#include "platform/await.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/curl_loop.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using platform::await_delivery;
using platform::Deliver;
using platform::StartDelivery;

namespace {

constexpr std::size_t kMaxPackage = 2ull << 30;
// The file that marks an application folder (installed, and at the top of every package).
constexpr const char* kMarker = ".tavlo-app";

}  // namespace

// Checks a minisign signature of `data` with the shared checker. `pubkey_b64` is the base64 of the two-line
// key file; `signature` the text of the signature file or its base64.
std::expected<void, std::string> verify_minisign(const std::string& pubkey_b64, const std::string& signature,
                                                 const Bytes& data) {
  auto key_file = shell::base64_decode(pubkey_b64);
  if (!key_file) return std::unexpected(std::string("the update key is not valid"));
  std::string sig_text = signature;
  if (!sig_text.starts_with("untrusted comment:")) {
    auto decoded = shell::base64_decode(signature);
    if (!decoded) return std::unexpected(std::string("the update's signature is not readable"));
    sig_text = *decoded;
  }
  auto checked = shell::minisign_verify(*key_file, sig_text,
                                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (checked) return {};
  switch (checked.error().fault) {
    case MinisignFault::bad_key: return std::unexpected(std::string("the update key is not valid"));
    case MinisignFault::bad_signature: return std::unexpected(std::string("the update's signature is not readable"));
    case MinisignFault::unknown_algorithm:
      return std::unexpected(std::string("the update's signature uses an unknown algorithm"));
    case MinisignFault::other_key: return std::unexpected(std::string("the update is signed with another key"));
    case MinisignFault::mismatch:
      return std::unexpected(std::string("the update's signature does not match the package"));
    case MinisignFault::bad_comment:
      return std::unexpected(std::string("the update's signature comment does not match"));
  }
  return std::unexpected(std::string("the update's signature is not readable"));
}

// Compares dotted versions ("0.0.53", "1.2.3-beta.1"): negative, zero or positive.
int compare_versions(const std::string& a, const std::string& b) {
  auto split = [](const std::string& v) {
    std::string core = v.substr(0, v.find_first_of("-+"));
    std::string pre = v.find('-') != std::string::npos ? v.substr(v.find('-') + 1) : "";
    if (auto plus = pre.find('+'); plus != std::string::npos) pre.resize(plus);
    std::vector<long> nums;
    std::size_t start = 0;
    while (start <= core.size()) {
      auto dot = core.find('.', start);
      std::string part = core.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      long n = 0;
      for (char c : part)
        if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
      nums.push_back(n);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    while (nums.size() < 3) nums.push_back(0);
    return std::pair{nums, pre};
  };
  auto [na, pa] = split(a);
  auto [nb, pb] = split(b);
  for (std::size_t i = 0; i < std::max(na.size(), nb.size()); ++i) {
    long x = i < na.size() ? na[i] : 0, y = i < nb.size() ? nb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (pa == pb) return 0;
  if (pa.empty()) return 1;  // a release is newer than its pre-releases
  if (pb.empty()) return -1;
  return pa < pb ? -1 : 1;
}

namespace {

struct Download {
  Bytes data;
  std::function<void(std::size_t)> on_chunk;
  std::function<void(std::uint64_t)> on_start;
  bool started = false;
  CURL* easy = nullptr;
  bool too_big = false;
};

size_t download_write(char* p, size_t s, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  if (!d->started) {
    d->started = true;
    curl_off_t len = -1;
    curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (d->on_start) d->on_start(len > 0 ? static_cast<std::uint64_t>(len) : 0);
  }
  if (d->data.size() + s * n > kMaxPackage) {
    d->too_big = true;
    return 0;
  }
  d->data.insert(d->data.end(), reinterpret_cast<std::uint8_t*>(p), reinterpret_cast<std::uint8_t*>(p) + s * n);
  if (d->on_chunk) d->on_chunk(s * n);
  return s * n;
}

// "30 s", or "1500 ms" for a deadline that is no whole number of seconds.
std::string duration_text(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
}

// One transfer on the shell's transfer loop, owned there until it has ended.
struct Fetch {
  Download d;
  char errbuf[CURL_ERROR_SIZE] = {0};
  ~Fetch() {
    if (d.easy) curl_easy_cleanup(d.easy);
  }
};

// What the loop hands back when a transfer ends.
struct Fetched {
  CURLcode rc = CURLE_OK;
  Bytes data;
  bool too_big = false;
  bool started = false;
  std::string error;
};

// The transfer of an update that a close of its resource ends.
struct Flight {
  std::mutex mu;
  bool cancelled = false;
  std::optional<std::uint64_t> transfer;
  void cancel() {
    std::lock_guard lock(mu);
    cancelled = true;
    if (transfer) curl_loop_cancel(*transfer);
  }
};

struct GetLimits {
  // The whole transfer's deadline, and how long it may go without receiving a byte.
  std::chrono::steady_clock::duration deadline;
  std::chrono::seconds stall;
};

// GET of an https address (the release server); the same certificate rules as the HTTP set. The
// transfer runs on the shell's transfer loop; the caller waits without holding a thread, until the
// transfer ends, its deadline passes, it stalls, or `flight` is cancelled.
asio::awaitable<std::expected<Bytes, std::string>> https_get(std::string url, GetLimits limits,
                                                             std::shared_ptr<Flight> flight,
                                                             std::function<void(std::uint64_t)> on_start,
                                                             std::function<void(std::size_t)> on_chunk) {
  if (!url.starts_with("https://")) co_return std::unexpected(fmt::format("the update address {} is not https", url));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto f = std::make_shared<Fetch>();
  CURL* e = curl_easy_init();
  if (!e) co_return std::unexpected(std::string("could not create the request"));
  f->d.easy = e;
  f->d.on_start = on_start;
  f->d.on_chunk = std::move(on_chunk);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending ends the transfer: less than a byte a second for `stall`.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, f->errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, download_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &f->d);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "tavlo-updater");
  if (auto trusted = platform::trust_extra_ca(e); !trusted) co_return std::unexpected(trusted.error());
  auto transfer = std::make_shared<std::optional<std::uint64_t>>();
  StartDelivery<Fetched> start = [f, flight, transfer](Deliver<Fetched> deliver) -> std::function<void()> {
    auto done = [f, deliver](CURLcode rc) {
      Fetched out{rc, std::move(f->d.data), f->d.too_big, f->d.started,
                  f->errbuf[0] ? std::string(f->errbuf) : std::string(curl_easy_strerror(rc))};
      deliver(std::move(out));
    };
    if (flight) {
      std::lock_guard lock(flight->mu);
      if (flight->cancelled) {
        Fetched aborted;
        aborted.rc = CURLE_ABORTED_BY_CALLBACK;
        deliver(std::move(aborted));
        return {};
      }
      flight->transfer = *transfer = curl_loop_start(f->d.easy, std::move(done));
    } else {
      *transfer = curl_loop_start(f->d.easy, std::move(done));
    }
    return [transfer] { curl_loop_cancel(**transfer); };
  };
  auto got = co_await await_delivery<Fetched>(std::move(start), limits.deadline);
  if (flight) {
    std::lock_guard lock(flight->mu);
    flight->transfer.reset();
  }
  if (!got) co_return std::unexpected(fmt::format("the release server did not answer within {}", duration_text(limits.deadline)));
  if (got->too_big) co_return std::unexpected(std::string("the update package is too large"));
  if (got->rc == CURLE_ABORTED_BY_CALLBACK) co_return std::unexpected(std::string("cancelled"));
  if (got->rc == CURLE_OPERATION_TIMEDOUT && got->error.starts_with("Operation too slow"))
    co_return std::unexpected(fmt::format("the release server sent nothing for {} s", limits.stall.count()));
  if (got->rc != CURLE_OK) co_return std::unexpected(got->error);
  if (!got->started && on_start) on_start(0);
  co_return std::move(got->data);
}

}  // namespace
}  // namespace tavlo::shell::plugins

namespace tavlo::shell::plugins {
namespace {

struct Update {
  std::string version, date, body, url, signature;
  json raw;
  std::mutex mu;
  std::optional<Bytes> package;  // verified bytes once downloaded
  // The download in flight, which a close of the update's resource ends.
  std::shared_ptr<Flight> flight = std::make_shared<Flight>();
};

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

std::expected<void, std::string> remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", p.string(), ec.message()));
  return {};
}

// Unpacks a gzip tar into `dest` (an empty folder); entries may not leave it (no absolute paths,
// no "..", no writing through links).
std::expected<void, std::string> unpack(const Bytes& package, const fs::path& dest) {
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  archive* w = archive_write_disk_new();
  // Entry names are checked here and then made absolute below `dest`; libarchive refuses ".." and
  // writing through a link on its own as well.
  archive_write_disk_set_options(w, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                        ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  auto inside = [&](const char* name) -> std::optional<fs::path> {
    if (!name) return std::nullopt;
    fs::path rel(name);
    if (rel.is_absolute()) return std::nullopt;
    for (const auto& c : rel)
      if (c == "..") return std::nullopt;
    return dest / rel;
  };
  std::expected<void, std::string> result;
  if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
    result = std::unexpected(fmt::format("the update package cannot be read: {}", archive_error_string(a)));
  } else {
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
      auto target = inside(archive_entry_pathname(entry));
      if (!target) {
        result = std::unexpected(std::string("the update package holds a path outside its folder"));
        break;
      }
      archive_entry_set_pathname(entry, target->c_str());
      if (const char* link = archive_entry_hardlink(entry)) {
        auto to = inside(link);
        if (!to) {
          result = std::unexpected(std::string("the update package holds a link outside its folder"));
          break;
        }
        archive_entry_set_hardlink(entry, to->c_str());
      }
      if (archive_write_header(w, entry) != ARCHIVE_OK) {
        result = std::unexpected(fmt::format("the update package cannot be unpacked: {}", archive_error_string(w)));
        break;
      }
      const void* buf;
      size_t size;
      la_int64_t off;
      int r;
      while ((r = archive_read_data_block(a, &buf, &size, &off)) == ARCHIVE_OK)
        if (archive_write_data_block(w, buf, size, off) != ARCHIVE_OK) break;
      if (r != ARCHIVE_EOF && r != ARCHIVE_OK) {
        result = std::unexpected(fmt::format("the update package is damaged: {}", archive_error_string(a)));
        break;
      }
      archive_write_finish_entry(w);
    }
    if (result && rc != ARCHIVE_EOF)
      result = std::unexpected(fmt::format("the update package is damaged: {}", archive_error_string(a)));
  }
  archive_write_free(w);
  archive_read_free(a);
  return result;
}

class UpdaterSet : public TableSet {
 public:
  explicit UpdaterSet(UpdaterConfig config) : TableSet("updater"), cfg_(std::make_shared<UpdaterConfig>(std::move(config))) {
    auto cfg = cfg_;
    // Check and download wait on the release server without holding a thread; the install's disk work
    // runs on the blocking pool.
    on_co("check", [cfg](App&, Request req) { return check(cfg, std::move(req)); });
    on_co("download", [cfg](App& app, Request req) { return download(app, cfg, std::move(req)); });
    on("install", [cfg](App&, const Request& req) -> std::expected<Reply, std::string> {
      auto u = update_of(req, "install");
      if (!u) return std::unexpected(u.error());
      std::lock_guard lock((*u)->mu);
      if (!(*u)->package) return std::unexpected(std::string("install: the update has not been downloaded"));
      if (auto r = install_package(*cfg, *(*u)->package); !r) return std::unexpected(r.error());
      return ok();
    }, true);
    on_co("download_and_install",
          [cfg](App& app, Request req) { return download_and_install(app, cfg, std::move(req)); });
  }

 private:
  using CoReply = asio::awaitable<std::expected<Reply, std::string>>;

  static CoReply check(std::shared_ptr<UpdaterConfig> cfg, Request req) {
    if (cfg->endpoints.empty()) co_return std::unexpected(std::string("check: no update endpoint is configured"));
    std::string last_error;
    const GetLimits limits{cfg->check_deadline, cfg->stall_deadline};
    const std::shared_ptr<Flight> no_flight;
    const std::function<void(std::uint64_t)> no_start;
    const std::function<void(std::size_t)> no_chunk;
    for (const auto& endpoint : cfg->endpoints) {
      auto body = co_await https_get(endpoint, limits, no_flight, no_start, no_chunk);
      if (!body) {
        last_error = body.error();
        continue;
      }
      json m = json::parse(body->begin(), body->end(), nullptr, false);
      if (!m.is_object() || !m.contains("version") || !m["version"].is_string()) {
        last_error = "the update manifest is not valid";
        continue;
      }
      auto u = std::make_shared<Update>();
      u->raw = m;
      u->version = m["version"].get<std::string>();
      u->date = m.value("pub_date", std::string());
      u->body = m.value("notes", std::string());
      const json* p = &m;
      if (auto pl = m.find("platforms"); pl != m.end() && pl->is_object() && pl->contains(platform_key()))
        p = &(*pl)[platform_key()];
      u->url = p->value("url", std::string());
      u->signature = p->value("signature", std::string());
      if (compare_versions(u->version, cfg->current_version) <= 0) co_return ok(nullptr);
      if (u->url.empty() || u->signature.empty()) {
        last_error = "the update manifest has no package for this platform";
        continue;
      }
      std::weak_ptr<Flight> flight = u->flight;
      std::uint64_t rid = Resources::instance().add_typed(req.window, u, [flight] {
        if (auto f = flight.lock()) f->cancel();
      });
      co_return ok(json{{"rid", rid}, {"currentVersion", cfg->current_version}, {"version", u->version},
                        {"date", u->date.empty() ? json(nullptr) : json(u->date)},
                        {"body", u->body.empty() ? json(nullptr) : json(u->body)}, {"rawJson", m}});
    }
    co_return std::unexpected(fmt::format("check: {}", last_error));
  }

  static CoReply download(App& app, std::shared_ptr<UpdaterConfig> cfg, Request req) {
    auto u = update_of(req, "download");
    if (!u) co_return std::unexpected(u.error());
    auto r = co_await fetch_package(app, req, cfg, *u);
    if (!r) co_return std::unexpected(r.error());
    co_return ok();
  }

  static CoReply download_and_install(App& app, std::shared_ptr<UpdaterConfig> cfg, Request req) {
    auto u = update_of(req, "download_and_install");
    if (!u) co_return std::unexpected(u.error());
    auto fetched = co_await fetch_package(app, req, cfg, *u);
    if (!fetched) co_return std::unexpected(fetched.error());
    auto update = *u;
    using Installed = std::expected<void, std::string>;
    StartDelivery<Installed> start = [&app, cfg, update](Deliver<Installed> deliver) -> std::function<void()> {
      asio::post(app.blocking_pool(), [cfg, update, deliver] {
        std::lock_guard lock(update->mu);
        deliver(install_package(*cfg, *update->package));
      });
      return {};
    };
    // Disk work only: the deadline is a bound, not a wait on a peer.
    auto installed = co_await await_delivery<Installed>(std::move(start), std::chrono::hours(1));
    if (!installed) co_return std::unexpected(std::string("install: the new version was not put in place in time"));
    if (!*installed) co_return std::unexpected(installed->error());
    co_return ok();
  }

  static std::expected<std::shared_ptr<Update>, std::string> update_of(const Request& req, std::string_view command) {
    auto rid = arg_u64(command, args_of(req), "rid");
    if (!rid) return std::unexpected(rid.error());
    auto u = Resources::instance().get<Update>(req.window, *rid);
    if (!u) return std::unexpected(fmt::format("{}: no update with the resource id {}", command, *rid));
    return u;
  }

  // Downloads and checks the package; progress goes to the channel `onEvent` when one is given:
  // {"event": "Started", "data": {"contentLength"}}, {"event": "Progress", "data": {"chunkLength"}},
  // {"event": "Finished"}. The transfer ends when the update's resource is closed.
  static asio::awaitable<std::expected<void, std::string>> fetch_package(App& app, Request req,
                                                                         std::shared_ptr<UpdaterConfig> cfg,
                                                                         std::shared_ptr<Update> u) {
    std::optional<Channel> channel;
    const json& a = args_of(req);
    if (auto it = a.find("onEvent"); it != a.end() && it->is_object()) {
      auto c = app.channel(req, *it);
      if (!c) co_return std::unexpected(c.error());
      channel = *c;
    }
    // Called on the transfer loop, also after this wait has ended: they hold copies, not references.
    std::function<void(std::uint64_t)> on_start = [channel](std::uint64_t len) {
      if (channel) channel->send({{"event", "Started"}, {"data", {{"contentLength", len}}}});
    };
    std::function<void(std::size_t)> on_chunk = [channel](std::size_t n) {
      if (channel) channel->send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
    };
    const GetLimits limits{cfg->download_deadline, cfg->stall_deadline};
    auto pkg = co_await https_get(u->url, limits, u->flight, on_start, on_chunk);
    if (!pkg) co_return std::unexpected(fmt::format("the update could not be downloaded: {}", pkg.error()));
    if (auto v = verify_minisign(cfg->pubkey, u->signature, *pkg); !v)
      co_return std::unexpected(fmt::format("the update was refused: {}", v.error()));
    {
      std::lock_guard lock(u->mu);
      u->package = std::move(*pkg);
    }
    if (channel) channel->send({{"event", "Finished"}});
    co_return std::expected<void, std::string>();
  }

  static std::expected<void, std::string> install_package(const UpdaterConfig& cfg, const Bytes& package) {
    // `package` is only ever set after its signature passed (fetch_package).
    if (cfg.install_dir.empty()) return std::unexpected(std::string("install: the installed folder is unknown"));
    fs::path dir = cfg.install_dir.lexically_normal();
    if (dir.filename().empty()) dir = dir.parent_path();
    std::error_code mec;
    // Only a folder that an application package made is ever replaced (never, say, /usr/bin).
    if (!fs::is_regular_file(dir / kMarker, mec))
      return std::unexpected(fmt::format("install: {} is not an updatable installation (no {} in it)", dir.string(), kMarker));
    std::random_device rd;
    fs::path staging = dir.parent_path() / fmt::format(".{}.staging-{:08x}", dir.filename().string(), rd());
    std::error_code ec;
    fs::create_directory(staging, ec);
    if (ec) return std::unexpected(fmt::format("install: {}: {}", staging.string(), ec.message()));
    if (auto r = unpack(package, staging); !r) {
      remove_tree(staging);
      return std::unexpected(fmt::format("install: {}", r.error()));
    }
    if (!fs::is_regular_file(staging / kMarker, ec)) {
      remove_tree(staging);
      return std::unexpected(fmt::format("install: the update package holds no {}", kMarker));
    }
    fs::path program = staging / cfg.executable.filename();
    if (!cfg.executable.empty() && !fs::is_regular_file(program, ec)) {
      remove_tree(staging);
      return std::unexpected(fmt::format("install: the update package holds no {}", cfg.executable.filename().string()));
    }
    // One atomic exchange: the installed folder is either wholly old or wholly new.
    if (syscall(SYS_renameat2, AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), 2 /* RENAME_EXCHANGE */) != 0) {
      int err = errno;
      remove_tree(staging);
      return std::unexpected(fmt::format("install: the new version could not be put in place: {}", std::strerror(err)));
    }
    remove_tree(staging);  // now the old version
    return {};
  }

  std::shared_ptr<UpdaterConfig> cfg_;
};

}  // namespace

std::unique_ptr<CommandSet> make_updater_set(UpdaterConfig config) {
  return std::make_unique<UpdaterSet>(std::move(config));
}

UpdaterConfig default_updater_config(App& app) {
  UpdaterConfig c;
  c.endpoints = app.manifest().updater_endpoints;
  c.pubkey = app.manifest().updater_pubkey;
  c.current_version = app.manifest().version;
  c.executable = running_program();
  c.install_dir = c.executable.parent_path();
  return c;
}

}  // namespace tavlo::shell::plugins
