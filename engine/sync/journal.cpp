/*
 * Turns journal changes and document readings into JSON and back, and puts them in the shared
 * folder as files. A change goes out through entry_json and write_segment to write_whole, which
 * builds the file in a scratch folder and renames it into place; it comes back through
 * read_segment and parse_entry, which checks ids, digests, sizes and kinds before an entry is
 * used. Document files travel apart, as blobs named by digest. The functions share no state, but
 * scratch must be on the same filesystem as the folder, since a rename can't cross filesystems.
 */
#include "sync/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include <openssl/evp.h>

#include "sync/ticket.hpp"

namespace tavlo::engine::sync {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Bytes that are not UTF-8 are replaced instead of making the dump throw. With no indent the JSON
// stays on one line, newlines in strings being escaped, as a journal of one change per line needs.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

bool lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return !s.empty();
}

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(); }

const std::set<std::string>& kinds() {
  static const std::set<std::string> k = {"txt", "md", "pdf", "docx", "image", "audio", "video", "link"};
  return k;
}

// The limit counts bytes, not characters. The type is tested first because get_ref throws on any
// other type.
bool plain_text(const json& j, std::size_t max) {
  if (!j.is_string()) return false;
  const auto& s = j.get_ref<const std::string&>();
  return s.size() <= max && s.find('\0') == std::string::npos;
}

// Spaces and control characters are refused; bytes above 0x7F pass. The loop needs unsigned char:
// where char is signed, those bytes would be negative and fail the test against 0x20.
bool web_address(const std::string& s) {
  if (!(s.starts_with("http://") || s.starts_with("https://")) || s.size() > 8192) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// A write may take only part of the bytes, so it goes on from where the last one stopped. A result
// of 0 counts as failure, or the loop might never end.
bool write_fd(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a rename in this folder last through a power cut. Best effort: a failure is not reported.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool valid_document_id(std::string_view id) { return id.size() == 32 && lower_hex(id); }
// A digest becomes part of a path in blob_path, so this check also keeps slashes and dots out of
// it.
bool valid_digest(std::string_view d) { return d.size() == 64 && lower_hex(d); }

json entry_json(const Entry& e) {
  json j;
  j["id"] = e.id;
  j["clock"] = e.clock;
  switch (e.op) {
    case Entry::Op::add:
      j["op"] = "add";
      j["notebook"] = e.notebook;
      j["title"] = e.title;
      j["kind"] = e.kind;
      j["added_at"] = e.added_at;
      j["status"] = e.status;
      j["error"] = opt(e.error);
      j["source"] = opt(e.source);
      j["file"] = opt(e.file);
      j["read"] = opt(e.read);
      j["page_count"] = e.page_count ? json(*e.page_count) : json();
      j["tags"] = e.tags;
      j["tags_clock"] = e.tags_clock;
      j["summary"] = opt(e.summary);
      j["summary_clock"] = e.summary_clock;
      break;
    case Entry::Op::tags:
      j["op"] = "tags";
      j["tags"] = e.tags;
      break;
    case Entry::Op::summary:
      j["op"] = "summary";
      j["summary"] = opt(e.summary);
      break;
    case Entry::Op::remove:
      j["op"] = "delete";
      break;
  }
  return j;
}

// Fields are checked before they are copied, and keys not known here are ignored. A line that is
// not JSON parses to a discarded value, which is no object and so gives nullopt.
std::optional<Entry> parse_entry(std::string_view line) {
  json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Entry e;
  if (!j.contains("id") || !j["id"].is_string() || !valid_document_id(j["id"].get<std::string>())) return std::nullopt;
  e.id = j["id"].get<std::string>();
  if (!j.contains("clock") || !j["clock"].is_number_integer()) return std::nullopt;
  e.clock = j["clock"].get<std::int64_t>();
  std::string op = j.value("op", std::string());
  // An empty list passes, so a change can take every tag away.
  auto tags_ok = [&]() {
    if (!j.contains("tags") || !j["tags"].is_array() || j["tags"].size() > 1000) return false;
    for (const auto& t : j["tags"])
      if (!plain_text(t, 1000)) return false;
    e.tags = j["tags"];
    return true;
  };
  // A missing or null field passes and leaves `into` unset; false means a wrong type or too long a
  // text. A caller that needs the value must test for it as well.
  auto opt_text = [&](const char* k, std::optional<std::string>& into, std::size_t max) {
    if (!j.contains(k) || j[k].is_null()) return true;
    if (!plain_text(j[k], max)) return false;
    into = j[k].get<std::string>();
    return true;
  };
  if (op == "delete") {
    e.op = Entry::Op::remove;
    return e;
  }
  if (op == "tags") {
    e.op = Entry::Op::tags;
    if (!tags_ok()) return std::nullopt;
    return e;
  }
  if (op == "summary") {
    e.op = Entry::Op::summary;
    // Null passes opt_text, so the second test refuses it; an empty string is accepted.
    if (!opt_text("summary", e.summary, 1 << 20) || !e.summary) return std::nullopt;
    return e;
  }
  if (op != "add") return std::nullopt;
  e.op = Entry::Op::add;
  for (auto [k, into, max] : {std::tuple{"notebook", &e.notebook, 64}, std::tuple{"title", &e.title, 4096},
                              std::tuple{"kind", &e.kind, 16}, std::tuple{"added_at", &e.added_at, 64},
                              std::tuple{"status", &e.status, 16}}) {
    if (!j.contains(k) || !plain_text(j[k], static_cast<std::size_t>(max))) return std::nullopt;
    *into = j[k].get<std::string>();
  }
  if (e.title.empty() || !kinds().count(e.kind) || (e.status != "ready" && e.status != "error")) return std::nullopt;
  if (!opt_text("error", e.error, 8192) || !opt_text("source", e.source, 8192) || !opt_text("file", e.file, 64) ||
      !opt_text("read", e.read, 64) || !opt_text("summary", e.summary, 1 << 20))
    return std::nullopt;
  if ((e.file && !valid_digest(*e.file)) || (e.read && !valid_digest(*e.read))) return std::nullopt;
  // A link needs a web address and may come without a file; every other kind needs a file, and its
  // source may be absent.
  if (e.kind == "link" ? (!e.source || !web_address(*e.source)) : !e.file) return std::nullopt;
  if (j.contains("page_count") && !j["page_count"].is_null()) {
    // The range is checked in 64 bits before narrowing to int: 4294967297 would otherwise
    // typically become 1.
    if (!j["page_count"].is_number_integer() || j["page_count"].get<std::int64_t>() < 0 ||
        j["page_count"].get<std::int64_t>() > 1000000)
      return std::nullopt;
    e.page_count = j["page_count"].get<int>();
  }
  if (!tags_ok()) return std::nullopt;
  for (auto [k, into] : {std::pair{"tags_clock", &e.tags_clock}, std::pair{"summary_clock", &e.summary_clock}}) {
    if (!j.contains(k) || !j[k].is_number_integer()) return std::nullopt;
    *into = j[k].get<std::int64_t>();
  }
  return e;
}

std::string reading_json(const Reading& r) {
  json passages = json::array();
  for (const auto& p : r.passages) passages.push_back(json::array({p.page, p.text}));
  return dump({{"text", r.text},
               {"passages", passages},
               {"page_count", r.page_count ? json(*r.page_count) : json()},
               {"title", opt(r.title)}});
}

// One malformed passage refuses the whole reading, while a page count or title of the wrong type
// is just left out.
std::optional<Reading> parse_reading(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("text") || !j["text"].is_string() || !j.contains("passages") ||
      !j["passages"].is_array())
    return std::nullopt;
  Reading r;
  r.text = j["text"].get<std::string>();
  for (const auto& p : j["passages"]) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer() || !p[1].is_string()) return std::nullopt;
    r.passages.push_back({p[0].get<int>(), p[1].get<std::string>()});
  }
  if (j.contains("page_count") && j["page_count"].is_number_integer()) r.page_count = j["page_count"].get<int>();
  if (j.contains("title") && j["title"].is_string()) r.title = j["title"].get<std::string>();
  return r;
}

fs::path journal_dir(const fs::path& folder, const std::string& device) { return folder / "journal" / device; }

// Padding to 12 digits makes names sort in number order: 7 gives 000000000007.jsonl.
fs::path segment_path(const fs::path& folder, const std::string& device, std::int64_t seq) {
  char name[32];
  std::snprintf(name, sizeof name, "%012lld.jsonl", static_cast<long long>(seq));
  return journal_dir(folder, device) / name;
}

// The reverse of segment_path: 12 digits and the 6 characters of the extension make 18.
// 000000000042.jsonl gives 42; all zeros gives nullopt, as segments count from 1.
std::optional<std::int64_t> segment_number(const std::string& name) {
  if (name.size() != 18 || !name.ends_with(".jsonl")) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  return n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
}

// The first two characters name a subfolder, which spreads the blobs over at most 256 of them:
// ab12… goes to blobs/ab/ab12….
fs::path blob_path(const fs::path& folder, const std::string& digest) {
  return folder / "blobs" / digest.substr(0, 2) / digest;
}

fs::path member_path(const fs::path& folder, const std::string& device) { return folder / "members" / (device + ".json"); }

// Whoever opens `to` finds the old file or the whole new one, never a part. The scratch name comes
// from the file name alone, so two writes of the same name must not run at once in one scratch
// folder.
bool write_whole(const fs::path& scratch, const fs::path& to, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::path tmp = scratch / (to.filename().string() + ".part");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = write_fd(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), to.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  sync_dir(to.parent_path());
  return true;
}

bool write_segment(const fs::path& scratch, const fs::path& to, const std::vector<Entry>& entries) {
  std::string bytes;
  for (const auto& e : entries) bytes += dump(entry_json(e)) + "\n";
  return write_whole(scratch, to, bytes);
}

// Gives nullopt if the file can't be opened. A bad line is skipped and the rest still count, so
// the result may be shorter than the file; an empty segment gives an empty list.
std::optional<std::vector<Entry>> read_segment(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<Entry> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (auto e = parse_entry(line)) out.push_back(std::move(*e));
    else std::fprintf(stderr, "sync: %s: a line that is not a change is skipped\n", path.c_str());
  }
  return out;
}

// A blob already there is kept without comparing contents. The hard link costs no space but shares
// its data with `from`, so a later edit of that file in place would change the blob too; a copy is
// made only when linking fails, as between filesystems.
bool put_blob(const fs::path& scratch, const fs::path& blob, const fs::path& from) {
  std::error_code ec;
  if (fs::exists(blob, ec)) return true;
  fs::create_directories(blob.parent_path(), ec);
  fs::path tmp = scratch / (blob.filename().string() + ".part");
  ::unlink(tmp.c_str());
  if (::link(from.c_str(), tmp.c_str()) != 0) {
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  if (::rename(tmp.c_str(), blob.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// An empty result means the file couldn't be opened or read; an empty file still has a digest of
// 64 characters.
std::string file_sha256(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error leaves by the break below, so the descriptor is closed before the failure is
    // returned.
    if (n < 0) ok = false;
    if (n <= 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return {};
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &n);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // High half of each byte first, in lower case as valid_digest requires: 0x3f becomes "3f".
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

}  // namespace tavlo::engine::sync
