/*
 * Keeps projects as folders exactly two levels below Tavlo in the home folder, company first and
 * project second, and lists, creates, reads, changes and trashes them. A command that gets a path
 * passes it through check_project_path first, checks the relative path if there is one, and then
 * opens the project and works below its descriptor. Reading accepts any plain relative path, while
 * writing and removing are confined to the places check_project_rel names. The two listing
 * commands skip entries they can't read; the others return the failure as text. No state is kept
 * between calls.
 */
#include "preview/project_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/trash.hpp"
#include "preview/beneath.hpp"
#include "preview/text.hpp"

namespace tavlo::preview {

namespace fs = std::filesystem;

namespace {
// The text is made valid UTF-8 first, so that stepping by code points works. Each refused
// character becomes a space instead of vanishing, so "a/b" gives "a b", not "ab". Slashes and dots
// go too, which keeps the result a single path component and never "..".
std::string sanitize_folder_chars(std::string_view text) {
  std::string valid = lossy_utf8(text);
  std::string_view s = valid;
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = next_code_point(s, i);
    if (c == U' ' || c == U'-' || c == U'_' || is_unicode_alnum(c))
      out.append(s.substr(start, i - start));
    else
      out += ' ';
  }
  return out;
}

// Follows links, so a link to a folder counts as a folder.
bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Does not follow links, so a link whose target is gone still counts as a taken name.
bool exists_entry(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

std::string invalid_project(std::string_view path) { return fmt::format("progetto non valido: {}", path); }

std::string utf8_error() { return "stream did not contain valid UTF-8"; }

// The project folder of `path` opened for access below it.
std::expected<Fd, std::string> open_project(const fs::path& folder) {
  auto fd = open_folder(folder);
  if (!fd) return std::unexpected(describe(fd.error()));
  return std::move(*fd);
}
}  // namespace

std::expected<fs::path, std::string> projects_root() {
  const char* home = std::getenv("HOME");
  // An empty HOME is treated as unset: joined with "Tavlo" it would give a path relative to the
  // current folder.
  if (!home || !*home) return std::unexpected(std::string(kNoHome));
  return fs::path(home) / "Tavlo";
}

// Runs of spaces collapse to one: "A&B / Bar" becomes "A B Bar". Text with no usable character,
// such as "***", falls back to "Progetto".
std::string project_folder_name(std::string_view text) {
  auto words = split_words(sanitize_folder_chars(text));
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) joined += ' ';
    joined += words[i];
  }
  // At most 60 characters (code points).
  std::size_t i = 0, count = 0;
  // `i` is a byte offset that moves by whole code points, so the cut never splits a character: 60
  // two-byte letters keep 120 bytes.
  while (i < joined.size() && count < 60) {
    next_code_point(joined, i);
    ++count;
  }
  joined.resize(i);
  if (joined.empty()) return "Progetto";
  return joined;
}

// A leading slash becomes a component of its own and empty pieces vanish: "/a//b/./c/" gives "/",
// "a", "b", "c", and "./a" gives ".", "a". A ".." is kept, not resolved, so that callers can
// refuse it.
std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view piece = path.substr(i, j - i);
    // A "." counts only as the first component of a relative path.
    if (!piece.empty() && !(piece == "." && !out.empty())) out.emplace_back(piece);
    i = j + 1;
  }
  return out;
}

// Compares whole components, so "/home/u/Tavlo2" is not below "/home/u/Tavlo", as a plain text
// prefix would have it. `rest` is left untouched when the answer is false.
bool starts_with_components(std::string_view path, std::string_view prefix, std::vector<std::string>* rest) {
  auto p = path_components(path), q = path_components(prefix);
  if (q.size() > p.size() || !std::equal(q.begin(), q.end(), p.begin())) return false;
  if (rest) rest->assign(p.begin() + static_cast<std::ptrdiff_t>(q.size()), p.end());
  return true;
}

std::expected<fs::path, std::string> check_project_path(std::string_view path) {
  auto root = projects_root();
  if (!root) return std::unexpected(root.error());
  // A NUL would end the path early in the system calls, so the folder opened would differ from the
  // text checked.
  if (path.empty() || path.front() != '/' || platform::holds_nul(path)) return std::unexpected(invalid_project(path));
  std::vector<std::string> rest;
  if (!starts_with_components(path, root->native(), &rest)) return std::unexpected(invalid_project(path));
  // Exactly company and project must remain: "Tavlo/Acme" leaves one component and
  // "Tavlo/Acme/Site/src" three, and both are refused.
  if (rest.size() != 2) return std::unexpected(invalid_project(path));
  // The count alone isn't enough: "Tavlo/Acme/.." also leaves two components but leads back to
  // Tavlo itself.
  for (const auto& c : path_components(path))
    if (c == "..") return std::unexpected(invalid_project(path));
  if (!is_folder(fs::path(std::string(path)))) return std::unexpected(invalid_project(path));
  return fs::path(std::string(path));
}

// An empty text passes and yields no components, so callers must handle that case. A "." needs
// refusing only in first place, since path_components drops later ones.
bool plain_rel(std::string_view rel) {
  if (!rel.empty() && rel.front() == '/') return false;
  if (platform::holds_nul(rel)) return false;
  auto comps = path_components(rel);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (comps[i] == "..") return false;
    if (i == 0 && comps[i] == ".") return false;
  }
  return true;
}

std::vector<std::string> rel_components(std::string_view rel) { return path_components(rel); }

bool check_project_rel(std::string_view rel) {
  // Must come with the prefix tests, which look only at the start of the text and would accept
  // ".tavlo/../x".
  if (!plain_rel(rel)) return false;
  return rel == "CLAUDE.md" || rel.starts_with(".tavlo/") || rel.starts_with(".claude/skills/");
}

// ---- commands ---------------------------------------------------------------------------------

std::expected<std::vector<NamedText>, std::string> project_list(cmd::Call&) {
  auto root = projects_root();
  if (!root) return std::unexpected(root.error());
  std::vector<NamedText> out;
  auto root_fd = open_folder(*root);
  // A root that can't be opened, for instance before the first project is created, gives an empty
  // list, not an error.
  if (!root_fd) return out;
  auto companies = list_files(std::move(*root_fd));
  if (!companies) return out;
  for (const auto& company : *companies) {
    fs::path company_dir = *root / company;
    if (!is_folder(company_dir)) continue;
    auto company_fd = open_folder(company_dir);
    if (!company_fd) continue;
    auto projects = list_files(std::move(*company_fd));
    if (!projects) continue;
    for (const auto& project : *projects) {
      fs::path dir = company_dir / project;
      if (!is_folder(dir)) continue;
      auto fd = open_folder(dir);
      if (!fd) continue;
      auto text = read_beneath(fd->get(), {".tavlo", "project.json"});
      // A folder counts as a project only if its .tavlo/project.json is present, readable and
      // valid UTF-8. The tests run in this order because each one dereferences what the one before
      // it proved to be there.
      if (!text || !*text || !valid_utf8(**text)) continue;
      out.emplace_back(path_text(dir), std::move(**text));
    }
  }
  return out;
}

std::expected<std::string, std::string> project_create(cmd::Call&, std::string company, std::string name) {
  auto root = projects_root();
  if (!root) return std::unexpected(root.error());
  fs::path company_dir = *root / project_folder_name(company);
  std::string base = project_folder_name(name);
  std::error_code ec;
  fs::create_directories(company_dir, ec);
  if (ec) return std::unexpected(describe(ec));
  // The project folder is made with a plain mkdir, so an existing folder (made meanwhile by anyone) is
  // never taken over: the next number is tried instead.
  for (unsigned n = 1;; ++n) {
    // The first try has no number: "Site", then "Site 2", "Site 3".
    fs::path candidate = company_dir / (n == 1 ? base : fmt::format("{} {}", base, n));
    if (exists_entry(candidate)) continue;
    if (::mkdir(candidate.c_str(), 0777) != 0) {
      // The name was taken after the check above. mkdir decides, and the loop goes on to the next
      // number.
      if (errno == EEXIST) continue;
      return std::unexpected(describe(std::error_code(errno, std::generic_category())));
    }
    // Only the empty .tavlo folder is made here, so project_list leaves the project out until a
    // project.json is written.
    if (::mkdir((candidate / ".tavlo").c_str(), 0777) != 0)
      return std::unexpected(describe(std::error_code(errno, std::generic_category())));
    return path_text(candidate);
  }
}

std::expected<shell::json, std::string> project_read(cmd::Call&, std::string path, std::string rel) {
  auto folder = check_project_path(path);
  if (!folder) return std::unexpected(folder.error());
  if (!plain_rel(rel)) return std::unexpected(fmt::format("percorso non valido: {}", rel));
  auto dir = open_project(*folder);
  if (!dir) return std::unexpected(dir.error());
  auto comps = rel_components(rel);
  if (comps.empty()) return std::unexpected(describe(std::error_code(EISDIR, std::generic_category())));
  auto text = read_beneath(dir->get(), comps);
  if (!text) return std::unexpected(describe(text.error()));
  // A missing file is a successful null, which the caller can tell from an empty file's "".
  if (!*text) return shell::json(nullptr);
  // A JSON string must hold valid UTF-8; nlohmann's dump throws on anything else.
  if (!valid_utf8(**text)) return std::unexpected(utf8_error());
  return shell::json(std::move(**text));
}

std::expected<void, std::string> project_write(cmd::Call& call) {
  auto body = cmd::raw_body(call.request);
  if (!body) return std::unexpected(body.error());
  // Decoded before the checks, so they judge the text the file calls will use: "%2e%2e" is already
  // ".." by then.
  std::string path = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-path"));
  auto folder = check_project_path(path);
  if (!folder) return std::unexpected(folder.error());
  std::string rel = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-rel"));
  if (!check_project_rel(rel)) return std::unexpected(fmt::format("percorso non permesso: {}", rel));
  auto dir = open_project(*folder);
  if (!dir) return std::unexpected(dir.error());
  const auto& bytes = **body;
  auto w = write_beneath(dir->get(), rel_components(rel),
                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!w) return std::unexpected(describe(w.error()));
  return {};
}

std::expected<void, std::string> project_remove(cmd::Call&, std::string path, std::string rel) {
  auto folder = check_project_path(path);
  if (!folder) return std::unexpected(folder.error());
  if (!check_project_rel(rel)) return std::unexpected(fmt::format("percorso non permesso: {}", rel));
  auto dir = open_project(*folder);
  if (!dir) return std::unexpected(dir.error());
  // Deletes one file and leaves its parent folders in place, even when they become empty.
  auto r = remove_beneath(dir->get(), rel_components(rel));
  if (!r) return std::unexpected(describe(r.error()));
  return {};
}

std::expected<std::vector<NamedText>, std::string> project_notes(cmd::Call&, std::string path) {
  auto folder = check_project_path(path);
  if (!folder) return std::unexpected(folder.error());
  std::vector<NamedText> out;
  auto dir = open_folder(*folder);
  if (!dir) return out;
  auto notes = open_beneath(dir->get(), {".tavlo", "notes"}, false);
  if (!notes) return out;
  // list_files consumes its descriptor, while `notes` is still needed to read the files found, so
  // the listing gets a duplicate.
  int notes_fd = ::dup(notes->get());
  if (notes_fd < 0) return out;
  auto names = list_files(Fd(notes_fd));
  if (!names) return out;
  for (const auto& name : *names) {
    if (!name.ends_with(".json")) continue;
    auto text = read_file_at(notes->get(), name);
    // One bad note, such as a link or a folder named "x.json", is skipped without losing the
    // others.
    if (!text || !valid_utf8(*text)) continue;
    out.emplace_back(lossy_utf8(name), std::move(*text));
  }
  // The file system's order is arbitrary, so the notes are sorted by name. The comparison goes
  // byte by byte, which puts "10.json" before "2.json".
  std::sort(out.begin(), out.end(), [](const NamedText& a, const NamedText& b) { return a.first < b.first; });
  return out;
}

std::expected<void, std::string> project_trash(cmd::Call&, std::string path) {
  // Since the whole folder is moved, this check is what keeps a company folder, or Tavlo itself,
  // from being trashed.
  auto folder = check_project_path(path);
  if (!folder) return std::unexpected(folder.error());
  auto r = platform::move_to_trash(*folder);
  if (!r) return std::unexpected(fmt::format("non riesco a spostarlo nel Cestino: {}", r.error()));
  return {};
}

}  // namespace tavlo::preview
