// The web projects in the user's profile: <home>/Tavlo/<company>/<project>. The folders are the store.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/command.hpp"

namespace tavlo::preview {

using NamedText = std::pair<std::string, std::string>;

inline constexpr std::string_view kNoHome = "cartella home non trovata";

// <home>/Tavlo, or "cartella home non trovata" when the home folder is not set.
std::expected<std::filesystem::path, std::string> projects_root();

// The folder name for a company or project name.
std::string project_folder_name(std::string_view text);

// A path split into its components: "/" for the root, then the names; "." and empty pieces dropped.
std::vector<std::string> path_components(std::string_view path);
// Whether `path` begins with the components of `prefix`; the rest goes into `rest` when given.
bool starts_with_components(std::string_view path, std::string_view prefix, std::vector<std::string>* rest = nullptr);

// The project folder for a project path (the path unchanged), or the error text.
std::expected<std::filesystem::path, std::string> check_project_path(std::string_view path);
// Whether `rel` names a file inside a folder: relative, no "..", no "." first.
bool plain_rel(std::string_view rel);
// The plain components of `rel` (assumes plain_rel).
std::vector<std::string> rel_components(std::string_view rel);
// Whether the interface may write or remove `rel` in a project.
bool check_project_rel(std::string_view rel);

// Commands.
std::expected<std::vector<NamedText>, std::string> project_list(cmd::Call&);
std::expected<std::string, std::string> project_create(cmd::Call&, std::string company, std::string name);
std::expected<shell::json, std::string> project_read(cmd::Call&, std::string path, std::string rel);
std::expected<void, std::string> project_write(cmd::Call&);
std::expected<void, std::string> project_remove(cmd::Call&, std::string path, std::string rel);
std::expected<std::vector<NamedText>, std::string> project_notes(cmd::Call&, std::string path);
std::expected<void, std::string> project_trash(cmd::Call&, std::string path);

}  // namespace tavlo::preview
