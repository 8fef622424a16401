#include "shell/system_handlers.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/manifest.hpp"
#include "shell/url_text.hpp"

namespace tavlo::shell {
namespace fs = std::filesystem;

namespace {

fs::path self_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

std::string desktop_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Registers the executable as the handler of the deep-link schemes: a .desktop file in the user's

}  // namespace

void open_externally(const std::string& url) {
  auto scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return;
  auto program = platform::find_on_path("xdg-open");
  if (!program) return;
  platform::ProcessOptions o;
  o.program = *program;
  o.args = {url};
  o.in = o.out = o.err = platform::Stdio::Null;
  o.new_group = false;
  // Not waited for: the process layer reaps it once it ends.
  (void)platform::Process::spawn(o);
}

void register_scheme_handler(const Manifest& manifest) { register_scheme_handler(manifest, self_exe()); }

void register_scheme_handler(const Manifest& manifest, const fs::path& exe) {
  if (manifest.deep_link_schemes.empty()) return;
  auto data = platform::data_home();
  if (!data || exe.empty()) return;
  auto dir = *data / "applications";
  std::string name = (manifest.identifier.empty() ? std::string("tavlo") : manifest.identifier) + ".desktop";
  std::error_code installed_ec;
  if (fs::is_regular_file(exe.parent_path().parent_path() / "share/applications" / name, installed_ec)) return;
  std::string mime;
  for (auto& s : manifest.deep_link_schemes) mime += "x-scheme-handler/" + s + ";";
  std::string content = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nTerminal=false\nNoDisplay=true\n"
      "MimeType={}\nStartupWMClass=Tavlo\n",
      manifest.product_name.empty() ? "Tavlo" : manifest.product_name, desktop_quote(exe.string()), mime);
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto file = dir / name;
  {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    if (in && ss.str() == content) return;  // already registered by this executable
  }
  // A desktop entry is read by others (the file manager, xdg-open): whole, with the usual mode.
  if (!platform::replace_file(file, content, {.mode = 0644})) return;
  auto program = platform::find_on_path("xdg-mime");
  if (!program) return;
  for (auto& s : manifest.deep_link_schemes) {
    platform::ProcessOptions o;
    o.program = *program;
    o.args = {"default", name, "x-scheme-handler/" + s};
    o.in = platform::Stdio::Inherit;
    o.out = o.err = platform::Stdio::Null;
    o.new_group = false;
    if (auto p = platform::Process::spawn(o)) (void)p->wait();
  }
}

std::optional<std::string> bundle_type(const fs::path& exe) {
  if (exe.empty()) return std::nullopt;
  const fs::path marker = exe.parent_path().parent_path() / "share/tavlo-app/bundle-type";
  std::error_code ec;
  if (!fs::is_regular_file(marker, ec)) return std::nullopt;
  std::ifstream in(marker);
  std::string kind;
  std::getline(in, kind);
  // The one kind of package made for this system; any other text is no answer.
  if (kind == "deb") return kind;
  return std::nullopt;
}

std::optional<std::string> bundle_type() { return bundle_type(self_exe()); }

}  // namespace tavlo::shell
