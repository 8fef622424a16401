// Reading a document's text: one reader per kind of document.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace tavlo::engine {

struct Extracted {
  std::string text;  // the whole text, as the viewer shows it
  std::vector<Passage> passages;  // the same text in pieces, for search
  std::optional<int> page_count;
  std::optional<std::string> title;  // for links: the page's own title
};

struct Readers {
  std::optional<std::filesystem::path> audio_dir;  // holds whisper-cli when the audio pack is installed
  std::filesystem::path models_dir;
  std::string language;  // "it" or "en"
  const std::atomic<bool>* stop = nullptr;
};

// The kind of a file from its name's extension; none for a kind the engine cannot read.
std::optional<std::string> kind_of(const std::filesystem::path& name);

std::expected<Extracted, std::string> extract_file(const Readers& readers, const std::string& kind,
                                                   const std::filesystem::path& file);
std::expected<Extracted, std::string> extract_link(const Readers& readers, const std::string& url);

// A reader's text (a document's error as stored, in whichever language the engine spoke then) in
// `language`; any other text as it is.
std::string localized(std::string_view text, const std::string& language);

// Pieces shared with the tests of the readers.
std::string html_to_text(std::string_view html, std::string* title);
std::string docx_xml_to_text(std::string_view xml);
std::string valid_utf8(std::string_view bytes);  // Latin-1 when it is not UTF-8
std::vector<Passage> split_passages(std::string_view text, int page);

}  // namespace tavlo::engine
