#include "sync.hpp"

#include <fstream>
#include <memory>
#include <set>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "engine.hpp"
#include "extract.hpp"

namespace tavlo::engine {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string hex(const unsigned char* d, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

std::string sha256_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  char buf[64 * 1024];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(in.gcount()));
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &n);
  return hex(d, n);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Answer {
  long status = 0;
  std::string body;
};

// One request to a peer engine on this computer, with the peer's sync secret.
std::optional<Answer> call(std::uint16_t port, const std::string& secret, const char* method, const std::string& path,
                           const std::string* body = nullptr) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::nullopt;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = curl_slist_append(nullptr, ("X-Tavlo-Sync: " + secret).c_str());
  if (body) headers = curl_slist_append(headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(headers, curl_slist_free_all);
  Answer a;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &a.body);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &a.status);
  return a;
}

std::string base64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(raw.data()),
                          static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> unbase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

bool secret_ok(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Sync::Sync(fs::path folder, Store& store, Worker& worker, fs::path files)
    : folder_(std::move(folder)), files_(std::move(files)), store_(store), worker_(worker) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  std::string s = slurp(folder_ / "secret");
  if (secret_ok(s)) secret_ = s;
  json peers = json::parse(slurp(folder_ / "peers.json"), nullptr, false);
  if (peers.is_array())
    for (const auto& p : peers)
      if (p.is_object() && p.value("port", 0) > 0 && secret_ok(p.value("secret", std::string())))
        peers_.push_back({static_cast<std::uint16_t>(p["port"].get<int>()), p["secret"], false});
  thread_ = std::thread([this] { run(); });
}

Sync::~Sync() {
  {
    std::lock_guard g(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::string Sync::invite() {
  std::lock_guard g(mu_);
  if (secret_.empty()) {
    unsigned char raw[32];
    if (RAND_bytes(raw, sizeof raw) != 1) return {};
    secret_ = hex(raw, sizeof raw);
    std::ofstream(folder_ / "secret", std::ios::binary | std::ios::trunc) << secret_;
  }
  return base64(json{{"port", port_.load()}, {"secret", secret_}}.dump());
}

bool Sync::add_peer(std::uint16_t port, const std::string& secret, bool greeted) {
  if (!port || !secret_ok(secret)) return false;
  {
    std::lock_guard g(mu_);
    bool known = false;
    for (auto& p : peers_)
      if (p.secret == secret) {
        p.port = port;  // the peer's engine started again on another port
        p.greeted = p.greeted || greeted;
        known = true;
      }
    if (!known) peers_.push_back({port, secret, greeted});
    wake_ = true;
  }
  save_peers();
  cv_.notify_all();
  return true;
}

bool Sync::join(const std::string& ticket) {
  auto raw = unbase64(ticket);
  if (!raw) return false;
  json t = json::parse(*raw, nullptr, false);
  if (!t.is_object() || !t.contains("port") || !t["port"].is_number_unsigned() || !t.contains("secret") ||
      !t["secret"].is_string())
    return false;
  {
    std::lock_guard g(mu_);
    if (t["secret"] == secret_) return false;  // our own ticket
  }
  (void)invite();  // we need a secret of our own for the peer to reach us
  return add_peer(static_cast<std::uint16_t>(t["port"].get<unsigned>()), t["secret"], false);
}

bool Sync::hello(const json& body) {
  if (!body.is_object() || !body.contains("port") || !body["port"].is_number_unsigned() || !body.contains("secret") ||
      !body["secret"].is_string())
    return false;
  return add_peer(static_cast<std::uint16_t>(body["port"].get<unsigned>()), body["secret"], true);
}

bool Sync::secret_matches(std::string_view given) const {
  std::lock_guard g(mu_);
  return !secret_.empty() && given.size() == secret_.size() && CRYPTO_memcmp(given.data(), secret_.data(), given.size()) == 0;
}

json Sync::documents() const {
  json out = json::array();
  for (const auto& nb : store_.notebooks())
    for (const auto& d : store_.documents(nb["id"].get<std::string>()))
      if (d.stored) out.push_back({{"id", d.id}, {"title", d.title}, {"kind", d.kind}, {"sha256", sha256_of(files_ / *d.stored)}});
  return out;
}

std::optional<std::string> Sync::file(const std::string& id) const {
  auto d = store_.document(id);
  if (!d || !d->stored) return std::nullopt;
  return slurp(files_ / *d->stored);
}

json Sync::state() const {
  std::lock_guard g(mu_);
  return {{"synced", received_}, {"enabled", true}, {"peers", peers_.size()}};
}

void Sync::save_peers() {
  json out = json::array();
  {
    std::lock_guard g(mu_);
    for (const auto& p : peers_) out.push_back({{"port", p.port}, {"secret", p.secret}});
  }
  fs::path tmp = folder_ / "peers.json.tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << out.dump();
  std::error_code ec;
  fs::rename(tmp, folder_ / "peers.json", ec);
}

void Sync::pull(Peer& peer) {
  if (!peer.greeted && port_.load()) {
    std::string mine;
    {
      std::lock_guard g(mu_);
      mine = secret_;
    }
    std::string body = json{{"port", port_.load()}, {"secret", mine}}.dump();
    auto a = call(peer.port, peer.secret, "POST", "/api/sync/peer/hello", &body);
    if (a && a->status == 200) peer.greeted = true;
  }
  auto list = call(peer.port, peer.secret, "GET", "/api/sync/peer/documents");
  if (!list || list->status != 200) return;
  json remote = json::parse(list->body, nullptr, false);
  if (!remote.is_array()) return;
  std::set<std::string> have;
  for (const auto& d : documents()) have.insert(d["sha256"].get<std::string>());
  auto books = store_.notebooks();
  if (books.empty()) return;
  const std::string notebook = books[0]["id"];
  for (const auto& d : remote) {
    if (!d.is_object() || !d.contains("sha256") || !d["sha256"].is_string() || have.count(d["sha256"])) continue;
    const std::string title = d.value("title", std::string("file"));
    auto kind = kind_of(fs::path(title).filename());
    if (!kind) continue;
    auto bytes = call(peer.port, peer.secret, "GET", "/api/sync/peer/documents/" + d.value("id", std::string()));
    if (!bytes || bytes->status != 200) continue;
    Document doc;
    doc.id = random_id();
    doc.notebook_id = notebook;
    doc.kind = *kind;
    doc.title = fs::path(title).filename().string();
    doc.stored = doc.id;
    fs::path tmp = files_ / (doc.id + ".part");
    {
      std::ofstream out(tmp, std::ios::binary);
      out << bytes->body;
      if (!out) continue;
    }
    std::error_code ec;
    fs::rename(tmp, files_ / doc.id, ec);
    if (ec) continue;
    store_.add_document(doc);
    have.insert(d["sha256"].get<std::string>());
    {
      std::lock_guard g(mu_);
      ++received_;
    }
    worker_.wake();
  }
}

void Sync::run() {
  for (;;) {
    std::vector<Peer> peers;
    {
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(2), [&] { return stop_ || wake_; });
      if (stop_) return;
      wake_ = false;
      peers = peers_;
    }
    for (auto& p : peers) {
      pull(p);
      std::lock_guard g(mu_);
      for (auto& q : peers_)
        if (q.secret == p.secret && p.greeted) q.greeted = true;
    }
  }
}

}  // namespace tavlo::engine
