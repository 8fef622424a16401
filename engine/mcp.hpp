// The engine's MCP mode: an MCP server over standard input and output whose tools search the running
// engine on this computer, with the passages optionally anonymised on the way to the model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlo::engine {

struct McpOptions {
  std::uint16_t port = 0;
  std::string token;
  std::optional<std::filesystem::path> anon_map, anon_terms;
};

// Serves until standard input ends; returns the exit code.
int serve_mcp(const McpOptions& options);

}  // namespace tavlo::engine
