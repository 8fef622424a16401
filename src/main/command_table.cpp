#include "main/command_table.hpp"

#include <unordered_map>

#include "main/call_guard.hpp"
#include "main/crash_report.hpp"
#include "main/downloads.hpp"
#include "main/sign_in.hpp"

#if __has_include("secrets/commands.hpp") && defined(TAVLO_WITH_SECRETS)
#include "secrets/commands.hpp"
#define TAVLO_HAS_SECRETS 1
#endif
#if __has_include("images/commands.hpp") && defined(TAVLO_WITH_IMAGES)
#include "images/commands.hpp"
#define TAVLO_HAS_IMAGES 1
#endif
#if __has_include("claude/commands.hpp") && defined(TAVLO_WITH_CLAUDE)
#include "claude/commands.hpp"
#define TAVLO_HAS_CLAUDE 1
#endif
#if __has_include("archivio/commands.hpp") && defined(TAVLO_WITH_ARCHIVIO)
#include "archivio/commands.hpp"
#define TAVLO_HAS_ARCHIVIO 1
#endif
#if __has_include("preview/commands.hpp") && defined(TAVLO_WITH_PREVIEW)
#include "preview/commands.hpp"
#define TAVLO_HAS_PREVIEW 1
#endif
#if __has_include("iterate/commands.hpp") && defined(TAVLO_WITH_ITERATE)
#include "iterate/commands.hpp"
#define TAVLO_HAS_ITERATE 1
#endif

namespace tavlo::core {
namespace {
std::expected<void, std::string> call_guard(cmd::Call&, bool on) {
  CALL_GUARD.exchange(on);
  return {};
}

// No profile exists in this product: the answer is always none.
std::expected<void, std::string> app_profile(cmd::Call&) { return {}; }
}  // namespace

std::vector<cmd::CommandEntry> main_commands() {
  using cmd::Runs;
  std::vector<cmd::CommandEntry> v;
  v.push_back(cmd::command("call_guard", Runs::Main, {"on"}, &call_guard, "main"));
  v.push_back(cmd::command("app_profile", Runs::Main, {}, &app_profile, "main"));
  v.push_back(cmd::command("save_download", Runs::Main, {}, &save_download, "main"));
  v.back().headers = {"x-file-name"};
  v.push_back(cmd::command("take_crash_report", Runs::Main, {}, &take_crash_report, "main"));
  v.push_back(cmd::command("sign_in_window", Runs::Task, {"url", "scheme"}, &sign_in_window, "main"));
  v.push_back(cmd::command("sign_in_window_close", Runs::Task, {}, &sign_in_window_close, "main"));
  return v;
}
}  // namespace tavlo::core

namespace tavlo::cmd {
namespace {
void append(std::vector<CommandEntry>& table, std::vector<CommandEntry> entries, std::string_view module) {
  for (auto& e : entries) {
    if (e.module.empty()) e.module = module;
    table.push_back(std::move(e));
  }
}

// The headers that the raw-body commands read, for the record where their module gives none.
void note_headers(std::vector<CommandEntry>& table) {
  static const std::pair<std::string_view, std::vector<std::string_view>> raw[] = {
      {"save_download", {"x-file-name"}},
      {"optimize_image", {"x-max-side", "x-quality"}},
      {"archivio_add_file", {"x-file-name", "x-tags", "x-language"}},
      {"project_write", {"x-path", "x-rel"}},
      {"review_write_file", {"x-site", "x-run", "x-name"}},
  };
  for (auto& e : table)
    for (const auto& [name, headers] : raw)
      if (e.name == name && e.headers.empty()) e.headers = headers;
}

std::vector<CommandEntry> build() {
  std::vector<CommandEntry> t;
  append(t, core::main_commands(), "main");
#ifdef TAVLO_HAS_SECRETS
  append(t, secrets::secrets_commands(), "secrets");
#endif
#ifdef TAVLO_HAS_IMAGES
  append(t, images::images_commands(), "images");
#endif
#ifdef TAVLO_HAS_CLAUDE
  append(t, claude::claude_commands(), "claude");
#endif
#ifdef TAVLO_HAS_ARCHIVIO
  append(t, archivio::archivio_commands(), "archivio");
#endif
#ifdef TAVLO_HAS_PREVIEW
  append(t, preview::preview_commands(), "preview");
#endif
#ifdef TAVLO_HAS_ITERATE
  append(t, iterate::iterate_commands(), "iterate");
#endif
  note_headers(t);
  return t;
}
}  // namespace

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = build();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  // Every name of the table has 10 to 24 bytes; anything else is not ours.
  if (name.size() < 10 || name.size() > 24) return nullptr;
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandEntry*> m;
    for (const auto& e : command_table()) m.emplace(e.name, &e);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tavlo::cmd
