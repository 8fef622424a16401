// The open dialog (files or folders, with filters). The dialog program is zenity unless the setting
// TAVLO_DIALOG_PROGRAM names another that takes the same options; it prints the chosen paths, one
// per line, and ends with 1 when the user cancels. What the user picks joins the file scope.
#include <fmt/format.h>

#include "shell/capabilities.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// zenity reads the option text as it comes; control characters and "|" would break its syntax.
std::string clean(std::string s) {
  for (auto& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') c = ' ';
  return s;
}

// The dialog waits on the user for as long as they take: it suspends on the program without a thread.
boost::asio::awaitable<std::expected<Reply, std::string>> open_dialog(Request req) {
  const json& a = args_of(req);
  const json& o = a.contains("options") && a["options"].is_object() ? a["options"] : a;
  bool directory = o.value("directory", false), multiple = o.value("multiple", false);
  std::vector<std::string> argv{program_setting("TAVLO_DIALOG_PROGRAM", "zenity"), "--file-selection"};
  if (directory) argv.push_back("--directory");
  if (multiple) {
    argv.push_back("--multiple");
    argv.push_back("--separator=\n");
  }
  if (auto t = opt_string(o, "title")) argv.push_back("--title=" + clean(*t));
  if (auto d = opt_string(o, "defaultPath")) argv.push_back("--filename=" + clean(*d));
  if (auto f = o.find("filters"); f != o.end() && f->is_array()) {
    for (const auto& filter : *f) {
      std::string pattern = clean(filter.value("name", std::string("Files"))) + " |";
      if (auto e = filter.find("extensions"); e != filter.end() && e->is_array())
        for (const auto& ext : *e)
          if (ext.is_string()) pattern += " *." + clean(ext.get<std::string>());
      argv.push_back("--file-filter=" + pattern);
    }
  }
  auto r = co_await async_run_program(std::move(argv));
  if (!r) co_return std::unexpected(r.error());
  if (r->code == 1) co_return ok(nullptr);  // cancelled
  if (r->code != 0) co_return std::unexpected(fmt::format("open: the file dialog failed (exit code {})", r->code));
  std::vector<std::string> picked;
  std::size_t start = 0;
  while (start <= r->out.size()) {
    auto end = r->out.find('\n', start);
    std::string line = r->out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && std::filesystem::path(line).is_absolute()) picked.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (picked.empty()) co_return ok(nullptr);
  for (const auto& p : picked) add_picked_path(p);
  if (multiple) co_return ok(picked);
  co_return ok(picked.front());
}

class DialogSet : public TableSet {
 public:
  DialogSet() : TableSet("dialog") {
    on_co("open", [](App&, Request req) { return open_dialog(std::move(req)); });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_dialog_set() { return std::make_unique<DialogSet>(); }

}  // namespace tavlo::shell::plugins
