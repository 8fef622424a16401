// Handing one file's bytes to the archive: the inbox copy, the engine's first notebook, and the task that
// waits in the background until the engine has read the document, then merges in the given tags.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "archivio/engine.hpp"
#include "archivio/turns.hpp"

namespace tavlo::archivio {

struct AddedFile {
  std::string notebook, document;
  std::filesystem::path inbox;  // data/inbox/<id>/
};

struct TagPolls {
  std::chrono::milliseconds every = std::chrono::seconds(3);
  unsigned limit = 600;
  // Documents per look at the notebook's list: a large notebook costs one page a poll, not its whole list.
  std::size_t page = 100;
};

// A document as the notebook's list shows it, and its place in that list.
struct Sighting {
  nlohmann::json document;
  std::size_t index = 0;
};

// Looks for document `id` in the pages of the notebook's list, starting where it was last seen (`near`),
// or at the list's end when it was never seen: none when it is not in the list, an error when the engine
// cannot be reached or answers with something other than an array.
boost::asio::awaitable<std::expected<std::optional<Sighting>, std::string>> find_document(
    Connection engine, std::string notebook, std::string id, std::optional<std::size_t> near, std::size_t page,
    std::chrono::milliseconds deadline = std::chrono::seconds(120));

// Stores the bytes in the inbox and adds that copy to the engine's first notebook (the engine runs). The
// bytes must outlive the wait; each request to the engine waits at most `deadline`.
boost::asio::awaitable<std::expected<AddedFile, std::string>> add_to_engine(
    Connection engine, std::filesystem::path archivio, std::string_view bytes, std::string clean_name,
    std::chrono::milliseconds deadline = std::chrono::seconds(120));

// Polls the document on `runtime` until it is ready, in error or gone; then tags it. The inbox copy is
// deleted only once the engine reported the document ready or in error: a lost engine or the poll limit
// leaves it for the engine to read on a later add.
void tag_after_add(boost::asio::io_context& runtime, Connection engine, AddedFile added, std::vector<std::string> tags,
                   TagPolls polls = {}, std::chrono::milliseconds deadline = std::chrono::seconds(120));

// Held by every writer of a document's tags across its read of the current tags and its write, so that
// the tags an add brings and those the auto-tagging finds never overwrite each other.
Turns& tag_writes();

// The given tags, then the document's own that no earlier one equals (ASCII letters without regard to case).
std::vector<std::string> merge_tags(std::vector<std::string> first, const nlohmann::json& more);
bool same_tag(std::string_view a, std::string_view b);
// A JSON array of strings, or the empty list for anything else.
std::vector<std::string> tags_from_header(const std::string& text);

}  // namespace tavlo::archivio
