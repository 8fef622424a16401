// The journal in the shared folder. Each device writes only under journal/<its device id>/, one segment
// file per round of changes, numbered from 1 and never changed once written (so two devices never write
// the same file, and Syncthing never has a conflict to settle); every line of a segment is one change as
// JSON. The bodies of documents are stored once each under blobs/<2 hex>/<SHA-256>: the file's bytes
// and, for the kinds whose reading costs (everything but plain text), the reading itself, so that the
// other computer need not read them again (audio without the audio pack, a page that changed since).
// members/<device id>.json is written by the device that let a joining device in: the joiner's sign that
// it was accepted.
//
// A change carries a clock: milliseconds of wall time, raised past every clock seen, so that a later
// change on one computer is later on all; ties go to the greater device id. A deletion is final: once a
// device has read a tombstone it drops the document and every later word on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store.hpp"

namespace tavlo::engine::sync {

struct Entry {
  enum class Op { add, tags, summary, remove };
  Op op = Op::add;
  std::string id;
  std::int64_t clock = 0;
  // add: the document as it stands, once read (or failed)
  std::string notebook, title, kind, added_at, status;
  std::optional<std::string> source, error, file, read;
  std::optional<int> page_count;
  // add and tags
  nlohmann::json tags = nlohmann::json::array();
  std::int64_t tags_clock = 0;
  // add and summary
  std::optional<std::string> summary;
  std::int64_t summary_clock = 0;
};

nlohmann::json entry_json(const Entry& e);
// None for a line that is not a change this engine understands; every field is checked, since it comes
// from another computer.
std::optional<Entry> parse_entry(std::string_view line);

// What the journal keeps of a reading.
struct Reading {
  std::string text;
  std::vector<Passage> passages;
  std::optional<int> page_count;
  std::optional<std::string> title;
};
std::string reading_json(const Reading& r);
std::optional<Reading> parse_reading(std::string_view text);

std::filesystem::path journal_dir(const std::filesystem::path& folder, const std::string& device);
std::filesystem::path segment_path(const std::filesystem::path& folder, const std::string& device, std::int64_t seq);
// The number of a segment file's name, or none for any other file.
std::optional<std::int64_t> segment_number(const std::string& name);
std::filesystem::path blob_path(const std::filesystem::path& folder, const std::string& digest);
std::filesystem::path member_path(const std::filesystem::path& folder, const std::string& device);

// Written whole in `scratch` (outside the shared folder), flushed to disk, then renamed into place, so
// Syncthing never sees a part of it.
bool write_whole(const std::filesystem::path& scratch, const std::filesystem::path& to, const std::string& bytes);
bool write_segment(const std::filesystem::path& scratch, const std::filesystem::path& to, const std::vector<Entry>& entries);
// The entries of a segment; a line that is not one is skipped (and said on standard error).
std::optional<std::vector<Entry>> read_segment(const std::filesystem::path& path);

// Puts a file into the blob store under its digest: a hard link when it can, else a copy.
bool put_blob(const std::filesystem::path& scratch, const std::filesystem::path& blob, const std::filesystem::path& from);
std::string file_sha256(const std::filesystem::path& p);  // empty when unreadable

bool valid_document_id(std::string_view id);
bool valid_digest(std::string_view d);

}  // namespace tavlo::engine::sync
