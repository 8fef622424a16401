// Tags and a one-sentence summary for one document from Claude Code, with the document's title and text
// anonymised on the way out and the answer's real values put back before they are written.
#pragma once

#include <chrono>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "archivio/engine.hpp"

namespace tavlo::archivio {

// Runs the CLI with its arguments and the prompt on standard input: its standard output, or an error text.
// Runs the CLI once with `args` and the prompt on its standard input; its standard output or an error.
using ClaudeRunner = std::function<boost::asio::awaitable<std::expected<std::string, std::string>>(
    std::vector<std::string> args, std::string prompt)>;

// true when tags and summary were written, false when there was nothing to write. Each request to the
// engine waits at most `deadline`.
boost::asio::awaitable<std::expected<bool, std::string>> autotag(Connection engine, std::string document,
                                                               std::string language, std::vector<std::string> keep,
                                                               std::vector<std::string> terms, ClaudeRunner run,
                                                               std::chrono::milliseconds deadline);

bool document_id_ok(const std::string& id);
// The prompt for a title and text already anonymised.
std::string autotag_prompt(const std::string& language, const std::string& title, const std::string& text);

}  // namespace tavlo::archivio
