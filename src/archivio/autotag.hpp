// Tags and a one-sentence summary for one document from Claude Code, with the document's title and text
// anonymised on the way out and the answer's real values put back before they are written.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "archivio/engine.hpp"

namespace tavlo::archivio {

// Runs the CLI with its arguments and the prompt on standard input: its standard output, or an error text.
using ClaudeRunner = std::function<std::expected<std::string, std::string>(const std::vector<std::string>& args,
                                                                           const std::string& prompt)>;

// true when tags and summary were written, false when there was nothing to write.
std::expected<bool, std::string> autotag(const Connection& engine, const std::string& document,
                                         const std::string& language, const std::vector<std::string>& keep,
                                         const std::vector<std::string>& terms, const ClaudeRunner& run);

bool document_id_ok(const std::string& id);
// The prompt for a title and text already anonymised.
std::string autotag_prompt(const std::string& language, const std::string& title, const std::string& text);

}  // namespace tavlo::archivio
