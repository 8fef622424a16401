/*
 * Creates review workspaces and reads and writes the files of review runs inside a site folder.
 * Reading and writing both start with review_run_dir, which yields the site's real path and a
 * checked run id; they then open that folder and reach what lies below it through descriptors, not
 * joined path text. A write also tries to keep the application's folder out of git before it
 * stores the request body. Failures come back as text for the caller.
 */
#include "preview/review.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "preview/beneath.hpp"
#include "preview/site_folder.hpp"
#include "preview/text.hpp"

namespace tavlo::preview {

namespace fs = std::filesystem;

namespace {
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The empty case needs its own test, since std::all_of is true for an empty range.
bool all_digits(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With no dot or slash allowed, the id stays a single path component: "a1-7" passes, ".." and
// "a/b" do not.
bool run_id_ok(std::string_view run) {
  if (run.empty() || run.size() > 40) return false;
  return std::all_of(run.begin(), run.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

// Adds the exclude block to the site's git exclude file unless a line already says ".tavlo/".
// Every failure leaves the file as it was; none of them fails the write.
void ensure_git_exclude(int site_fd) {
  struct stat st{};
  // A .git that is a link, or a plain file as in a linked worktree, ends here and gets no exclude
  // entry.
  if (::fstatat(site_fd, ".git", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
  auto info = open_beneath(site_fd, {".git", "info"}, true);
  if (!info) return;
  std::string old;
  auto text = read_file_at(info->get(), "exclude");
  if (text) {
    // Another encoding: leave the user's file alone rather than rewrite it.
    if (!valid_utf8(*text)) return;
    old = std::move(*text);
  } else if (text.error().value() != ENOENT) {
    // Only a missing file goes on, with `old` empty. After any other read error, writing would
    // replace the user's lines with the block alone.
    return;
  }
  std::size_t i = 0;
  // For "a\n" (size 2) the passes start at 0 and 2, the second seeing an empty line; i then
  // becomes 3 and the loop ends.
  while (i <= old.size()) {
    std::size_t j = old.find('\n', i);
    if (j == std::string::npos) j = old.size();
    std::string_view line(old.data() + i, j - i);
    // Trimming '\r' lets an entry in a file with CRLF line ends match too.
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!line.empty() && ws(line.front())) line.remove_prefix(1);
    while (!line.empty() && ws(line.back())) line.remove_suffix(1);
    if (line == ".tavlo/") return;
    i = j + 1;
  }
  std::string next = old;
  // Without this newline an unterminated last line such as "build" would run into the block's
  // first line and change its pattern.
  if (!next.empty() && next.back() != '\n') next += '\n';
  next += kExcludeBlock;
  (void)write_beneath(info->get(), {"exclude"}, next);
}
}  // namespace

// Refusing a leading dot rules out "." and ".." as well as hidden names, and no slash can pass, so
// the name stays inside the run folder.
bool note_file_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 80 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '-'; });
}

// The site is resolved first, so its error wins over a bad run id, and a newly picked folder may
// be remembered even when the run is then refused.
std::expected<RunDir, std::string> review_run_dir(shell::App& app, std::string_view site, std::string_view run) {
  auto folder = resolve_site_folder(app, site);
  if (!folder) return std::unexpected(folder.error());
  if (!run_id_ok(run)) return std::unexpected(fmt::format("sessione non valida: {}", run));
  // The files go where the folder really is, as it was checked, not wherever a link points later.
  return RunDir{folder->real, std::string(run)};
}

std::expected<std::string, std::string> review_workspace(cmd::Call& call, std::string company, std::string instance) {
  // Digits on both sides give a name such as "12-7", the form that digits_pair accepts when
  // resolve_site_folder later judges this workspace as a site.
  if (!all_digits(company, 20) || !all_digits(instance, 20)) return std::unexpected("company o istanza non valide");
  auto data = call.app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  fs::path dir = *data / "review" / (company + "-" + instance);
  if (auto made = platform::make_private_folder(dir); !made) return std::unexpected(made.error());
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected(describe(std::make_error_code(std::errc::not_a_directory)));
  return path_text(dir);
}

std::expected<std::vector<NamedText>, std::string> review_read_notes(cmd::Call& call, std::string site,
                                                                     std::string run) {
  auto rd = review_run_dir(call.app, site, run);
  if (!rd) return std::unexpected(rd.error());
  auto site_fd = open_folder(rd->site);
  if (!site_fd) return std::unexpected(describe(site_fd.error()));
  auto run_fd = open_beneath(site_fd->get(), {".tavlo", "review", rd->run}, false);
  if (!run_fd) return std::unexpected(describe(run_fd.error()));
  // The listing gets a duplicate descriptor, which leaves run_fd for the reads below.
  int list_fd = ::dup(run_fd->get());
  if (list_fd < 0) return std::unexpected(describe(std::error_code(errno, std::generic_category())));
  auto names = list_files(Fd(list_fd));
  if (!names) return std::unexpected(describe(names.error()));
  std::vector<NamedText> out;
  for (const auto& name : *names) {
    if (!note_file_name_ok(name) || !name.ends_with(".json")) continue;
    auto text = read_file_at(run_fd->get(), name);
    // An unreadable or non-UTF-8 note is skipped, so it does not cost the caller the others.
    if (!text || !valid_utf8(*text)) continue;
    out.emplace_back(name, std::move(*text));
  }
  // Names compare as bytes: "10.json" comes before "2.json".
  std::sort(out.begin(), out.end(), [](const NamedText& a, const NamedText& b) { return a.first < b.first; });
  return out;
}

std::expected<void, std::string> review_write_file(cmd::Call& call) {
  auto body = cmd::raw_body(call.request);
  if (!body) return std::unexpected(body.error());
  // Only the site is percent-decoded. The run and name are checked as they arrive, so "%2F" in
  // either is refused for its '%'.
  std::string site = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-site"));
  std::string run = cmd::header_text(call.request, "x-run");
  auto rd = review_run_dir(call.app, site, run);
  if (!rd) return std::unexpected(rd.error());
  std::string name = cmd::header_text(call.request, "x-name");
  if (!note_file_name_ok(name)) return std::unexpected(fmt::format("nome di file non valido: {}", name));
  auto site_fd = open_folder(rd->site);
  if (!site_fd) return std::unexpected(describe(site_fd.error()));
  auto run_fd = open_beneath(site_fd->get(), {".tavlo", "review", rd->run}, true);
  if (!run_fd) return std::unexpected(describe(run_fd.error()));
  ensure_git_exclude(site_fd->get());
  const auto& bytes = **body;
  auto w = write_beneath(run_fd->get(), {name},
                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!w) return std::unexpected(describe(w.error()));
  return {};
}

}  // namespace tavlo::preview
