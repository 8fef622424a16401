// Deep links: the URL that started the application, and the URLs that a second start hands over.
#include <fstream>
#include <mutex>

#include "shell/manifest.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// The launch URLs are decided once and shared under urls_mu by set_launch_urls, the command set's
// constructor and get_current. An unset launch_urls means nobody has decided yet, while an empty
// list means the start carried no link. URLs of a later start do not touch this state, because
// they go straight out as an event.
std::mutex urls_mu;
std::optional<std::vector<std::string>> launch_urls;

// One argument after the program's path, a URL in one of the registered schemes.
std::optional<std::string> deep_link_of(const App& app, const std::vector<std::string>& args) {
  // Exactly the program and one argument count as a link start. With the scheme "app", "app:x"
  // matches, while "app:" has nothing after the colon and is refused.
  if (args.size() != 2) return std::nullopt;
  const std::string& url = args[1];
  for (const auto& scheme : app.manifest().deep_link_schemes)
    if (url.size() > scheme.size() + 1 && url.compare(0, scheme.size(), scheme) == 0 && url[scheme.size()] == ':')
      return url;
  return std::nullopt;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  // The kernel separates the arguments in cmdline with NUL bytes, so NUL serves as the line
  // delimiter.
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

class DeepLinkSet : public TableSet {
 public:
  explicit DeepLinkSet(App& app) : TableSet("deep-link") {
    {
      std::lock_guard lock(urls_mu);
      // URLs set before this point win over the process's own arguments.
      if (!launch_urls) {
        if (auto url = deep_link_of(app, own_arguments())) launch_urls = std::vector<std::string>{*url};
        else launch_urls = std::vector<std::string>{};
      }
    }
    on("get_current", [](App&, const Request&) {
      std::lock_guard lock(urls_mu);
      if (!launch_urls || launch_urls->empty()) return ok(nullptr);
      return ok(*launch_urls);
    });
  }
};

}  // namespace

void set_launch_urls(std::vector<std::string> urls) {
  std::lock_guard lock(urls_mu);
  launch_urls = std::move(urls);
}

void deep_link_second_start(App& app, const std::vector<std::string>& args) {
  if (auto url = deep_link_of(app, args)) app.emit("deep-link://new-url", json::array({*url}));
}

std::unique_ptr<CommandSet> make_deep_link_set(App& app) { return std::make_unique<DeepLinkSet>(app); }

}  // namespace tavlo::shell::plugins
