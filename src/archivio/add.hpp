// Handing one file's bytes to the archive: the inbox copy, the engine's first notebook, and the task that
// waits in the background until the engine has read the document, then merges in the given tags.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "archivio/engine.hpp"

namespace tavlo::archivio {

struct AddedFile {
  std::string notebook, document;
  std::filesystem::path inbox;  // data/inbox/<id>/
};

struct TagPolls {
  std::chrono::milliseconds every = std::chrono::seconds(3);
  unsigned limit = 600;
};

// Stores the bytes in the inbox and adds that copy to the engine's first notebook (the engine runs).
std::expected<AddedFile, std::string> add_to_engine(const Connection& engine, const std::filesystem::path& archivio,
                                                    std::string_view bytes, const std::string& clean_name);

// Polls the document on `runtime` (its requests on `pool`) until it is ready, in error or gone; then
// tags it. The inbox copy is deleted only once the engine reported the document ready or in error: a
// lost engine or the poll limit leaves it for the engine to read on a later add.
void tag_after_add(boost::asio::io_context& runtime, boost::asio::thread_pool& pool, Connection engine,
                   AddedFile added, std::vector<std::string> tags, TagPolls polls = {});

// The given tags, then the document's own that no earlier one equals (ASCII letters without regard to case).
std::vector<std::string> merge_tags(std::vector<std::string> first, const nlohmann::json& more);
bool same_tag(std::string_view a, std::string_view b);
// A JSON array of strings, or the empty list for anything else.
std::vector<std::string> tags_from_header(const std::string& text);

}  // namespace tavlo::archivio
