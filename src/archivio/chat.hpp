// Questions about the archive: the engine's own model streamed to the page, the run through Claude Code
// whose only tool is the engine's MCP mode, and the conversation files of an anonymised chat.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "archivio/engine.hpp"

namespace tavlo::archivio {

// Posts the question to the engine's /api/chat and hands each "data:" line's JSON value to `event` (on the
// transfer loop's thread), until the stream ends or `generation` moves past the value this chat took
// (looked at with every piece, and at once after `wake_transfers`). A stream silent for `silence` ends.
boost::asio::awaitable<std::expected<void, std::string>> local_chat(Connection engine,
                                                                  std::atomic<std::uint64_t>& generation,
                                                                  std::string notebook, std::string question,
                                                                  std::optional<std::string> chat,
                                                                  std::function<void(nlohmann::json)> event,
                                                                  std::chrono::seconds silence = std::chrono::seconds(120));

// 1 to 64 ASCII letters, digits or hyphens.
bool conversation_id_ok(const std::string& id);
// Terms trimmed of Unicode white space, kept when non-empty and without a line feed.
std::vector<std::string> clean_terms(const std::vector<std::string>& terms);

struct ChatRun {
  std::string text, model, conversation;
  bool anonymize = false;
  std::vector<std::string> terms;
};
struct ClaudeChat {
  std::vector<std::string> args;  // the CLI's sixteen arguments
  std::filesystem::path cwd;
  std::string token;              // goes into the CLI's environment only
};
// Everything a chat run needs, with its checks and the terms file written; nothing is started.
std::expected<ClaudeChat, std::string> prepare_claude_chat(const ChatRun& run, const Connection& engine,
                                                           const std::filesystem::path& archivio);
extern const char* const kChatPrompt;
extern const char* const kAnonNotice;

// The answer with the real values of the conversation's map put back, and the number of usable entries.
std::expected<nlohmann::ordered_json, std::string> reveal(const std::filesystem::path& archivio,
                                                          const std::string& conversation, const std::string& text);
std::expected<void, std::string> forget(const std::filesystem::path& archivio, const std::string& conversation);

// The folder of the chat and tagging runs: "tavlo-archivio-chat" in the system's temporary folder.
std::filesystem::path chat_folder();

}  // namespace tavlo::archivio
