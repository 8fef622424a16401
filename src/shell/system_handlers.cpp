#include "shell/system_handlers.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "shell/manifest.hpp"
#include "shell/url_text.hpp"

extern char** environ;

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
  std::thread([url] {
    pid_t pid = 0;
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
  }).detach();
}

void register_scheme_handler(const Manifest& manifest) {
  if (manifest.deep_link_schemes.empty()) return;
  auto data = platform::data_home();
  auto exe = self_exe();
  if (!data || exe.empty()) return;
  auto dir = *data / "applications";
  std::string name = (manifest.identifier.empty() ? std::string("tavlo") : manifest.identifier) + ".desktop";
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
  {
    std::ofstream out(file, std::ios::trunc);
    out << content;
  }
  for (auto& s : manifest.deep_link_schemes) {
    pid_t pid = 0;
    std::string type = "x-scheme-handler/" + s;
    std::vector<char*> argv{const_cast<char*>("xdg-mime"), const_cast<char*>("default"),
                            const_cast<char*>(name.c_str()), const_cast<char*>(type.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (posix_spawnp(&pid, "xdg-mime", &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&fa);
  }
}

}  // namespace tavlo::shell
