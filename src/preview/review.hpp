// Review workspaces (for sites without local code) and the files of review runs in <site>/.tavlo/review/<run>.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"
#include "preview/project_store.hpp"

namespace tavlo::preview {

// The 54 bytes that make git ignore the application's folder in a site's repository.
inline constexpr std::string_view kExcludeBlock = "# Tavlo App: le segnalazioni passate a Claude\n.tavlo/\n";

struct RunDir {
  std::filesystem::path site;
  std::string run;
};

// The site folder (through the site-folder rule) and a checked run id, or the error text.
std::expected<RunDir, std::string> review_run_dir(shell::App& app, std::string_view site, std::string_view run);
bool note_file_name_ok(std::string_view name);

std::expected<std::string, std::string> review_workspace(cmd::Call&, std::string company, std::string instance);
std::expected<std::vector<NamedText>, std::string> review_read_notes(cmd::Call&, std::string site, std::string run);
std::expected<void, std::string> review_write_file(cmd::Call&);

}  // namespace tavlo::preview
