// The Claude Code commands of the command table, and the records they read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command/async_command.hpp"
#include "command/command.hpp"

namespace tavlo::claude {

struct RunRequest {
  std::string prompt;
  std::string cwd;
  std::vector<std::string> allowed_tools;
  std::optional<std::string> permission_mode;
  std::optional<std::string> append_system_prompt;
  std::optional<std::string> resume;
};

struct PromptRun {
  std::string text, name, url, key;
};

struct TerminalInstall {};
struct TerminalLogin {};
struct TerminalResume {
  std::string cwd, session;
};
using TerminalJob = std::variant<TerminalInstall, TerminalLogin, TerminalResume>;

// JSON readers with the causes the dispatcher puts in its argument error.
std::expected<RunRequest, std::string> read_run_request(const nlohmann::json& v);
std::expected<PromptRun, std::string> read_prompt_run(const nlohmann::json& v);
std::expected<TerminalJob, std::string> read_terminal_job(const nlohmann::json& v);

// Handlers.
// The starts run on the main thread while they check the request and start the process; the wait for the
// prompt to go in suspends them, so the main thread is not held by a CLI that reads slowly.
boost::asio::awaitable<std::expected<std::uint32_t, std::string>> claude_run(cmd::Call& call, RunRequest request,
                                                                             shell::Channel on_event);
std::expected<void, std::string> claude_stop(cmd::Call& call, std::uint32_t id);
boost::asio::awaitable<std::expected<std::uint32_t, std::string>> claude_prompt_run(cmd::Call& call, PromptRun run,
                                                                                    shell::Channel on_event);
// The short CLI calls suspend while the CLI works, each within its deadline. Replies whose keys keep their
// written order.
boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> claude_status(cmd::Call& call);
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> claude_plugins(cmd::Call& call);
boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> claude_mcp_servers(cmd::Call& call);
boost::asio::awaitable<std::expected<void, std::string>> claude_mcp_add(cmd::Call& call, std::string name,
                                                                       std::string url, std::string key);
boost::asio::awaitable<std::expected<void, std::string>> claude_mcp_remove(cmd::Call& call, std::string name);
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> claude_quote_draft(cmd::Call& call, std::string text,
                                                                                    std::string url, std::string token);
std::expected<void, std::string> claude_open_terminal(cmd::Call& call, TerminalJob job);
std::expected<void, std::string> archivio_autotag_stop(cmd::Call& call);

// The command-table entries of this module.
std::vector<cmd::CommandEntry> claude_commands();
// This module as the application assembles it: its commands, and the stop of every run at the end.
cmd::Module claude_module();

}  // namespace tavlo::claude

namespace tavlo::cmd {
template <>
struct ArgReader<claude::RunRequest> {
  static std::expected<claude::RunRequest, std::string> read(Call&, const json& v) {
    return claude::read_run_request(v);
  }
  static constexpr bool optional = false;
};
template <>
struct ArgReader<claude::PromptRun> {
  static std::expected<claude::PromptRun, std::string> read(Call&, const json& v) {
    return claude::read_prompt_run(v);
  }
  static constexpr bool optional = false;
};
template <>
struct ArgReader<claude::TerminalJob> {
  static std::expected<claude::TerminalJob, std::string> read(Call&, const json& v) {
    return claude::read_terminal_job(v);
  }
  static constexpr bool optional = false;
};
}  // namespace tavlo::cmd
