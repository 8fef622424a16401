// The pure rules of the Claude Code commands: argument lists, checks and output readers.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavlo::claude {

// ---- site runs ----
// Whether a tool may be handed to the CLI; the wider set only in a project folder.
bool tool_allowed(std::string_view tool, bool outside_projects);
bool permission_mode_allowed(std::string_view mode);
// 1 to 64 hexadecimal digits and hyphens, beginning with a digit or letter.
bool run_session_id_ok(std::string_view id);

// ---- MCP servers ----
// none, or "invalid server name: {}"
std::optional<std::string> check_server_name(std::string_view name);
// none, or "invalid address: {}"
std::optional<std::string> check_address(std::string_view url);
bool key_ok(std::string_view key);
// The arguments of "mcp add-json" with the server read from standard input, or the first failing rule's error.
std::expected<std::vector<std::string>, std::string> mcp_add_args(std::string_view name, std::string_view url,
                                                                  std::string_view key);
// What `claude mcp add-json NAME -` reads on its standard input for that server: the key travels there and never
// on a command line, where every user of the computer could read it.
std::string mcp_add_input(std::string_view url, std::string_view key);
// The one-server MCP configuration whose header names `variable` instead of holding the key.
std::string one_server_mcp_config(std::string_view name, std::string_view url, std::string_view variable);
// One line of "mcp list" as {name, url, connected}, or none for a line that is not a server's.
std::optional<nlohmann::json> parse_mcp_line(std::string_view line);
std::vector<nlohmann::json> parse_mcp_list(std::string_view output);
std::vector<std::string> enabled_plugin_ids(const nlohmann::json& list);

// ---- prompt runs ----
extern const char* const kPromptRunSystemPrompt;
std::vector<std::string> prompt_run_args(std::string_view name, std::string_view url);

// ---- quote drafts ----
extern const char* const kQuoteInstruction;
// The catalogue address rule (on `api_origin` when it is not empty), then the thirteen arguments.
std::expected<std::vector<std::string>, std::string> quote_draft_args(std::string_view url,
                                                                      std::string_view api_origin);
std::vector<std::string> content_texts(const nlohmann::json& items);
std::expected<nlohmann::json, std::string> parse_quote_draft(std::string_view output);

// ---- terminal jobs ----
// A POSIX shell single-quoted literal.
std::string sh_single_quote(std::string_view text);
// [A-Za-z0-9-]+ beginning with a letter or digit.
bool terminal_session_ok(std::string_view id);

// ---- scratch folders ----
// The folder `name` in the temporary folder, created 0700 when missing; refused when it is a link, not a
// folder, or someone else's.
std::expected<std::filesystem::path, std::string> private_scratch_folder(std::string_view name);

}  // namespace tavlo::claude
