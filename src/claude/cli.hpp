// Finding the Claude Code CLI and preparing its processes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tavlo::claude {

// Values that the Claude Code commands take from the application's configuration.
struct Settings {
  // The API server's origin ("https://host", or $TAVLO_API_ORIGIN); catalogue addresses of quote drafts must be
  // on it, since the user's token goes there.
  std::string api_origin;
  // The vendor's published install scripts (PowerShell and POSIX shell).
  std::string install_script_url = "https://claude.ai/install.ps1";
  std::string install_shell_script_url = "https://claude.ai/install.sh";
  // The terminal program of the terminal jobs; empty: x-terminal-emulator, then xterm, on PATH.
  std::string terminal_program;
};
Settings settings();
void set_settings(Settings s);

// The program name looked for in each candidate folder.
inline constexpr const char* kCliName = "claude";

// The PATH of child processes: the application's own PATH when it is valid UTF-8, else none.
std::optional<std::string> child_path_env();

// The candidate folders in lookup order: the absolute entries of PATH, then ~/.local/bin, ~/.claude/local and
// the bin folder of npm's global prefix (when set through NPM_CONFIG_PREFIX or ~/.npmrc).
std::vector<std::filesystem::path> cli_folders();

// The first executable regular file named `claude` in the candidate folders (links followed), or none.
std::optional<std::filesystem::path> find_claude_cli();

// A process description for the CLI: the program, PATH set to child_path_env, CLAUDECODE and every
// CLAUDE_CODE_ variable removed. The caller adds the arguments, folder, streams and its own variables.
platform::ProcessOptions claude_command(const std::filesystem::path& cli);

// The environment rule of every Claude Code process, consoles included.
void strip_claude_env(platform::ProcessOptions& options);

// Texts of the replies shared by several commands.
inline constexpr const char* kNotInstalled = "Claude Code non è installato su questo computer";

}  // namespace tavlo::claude
