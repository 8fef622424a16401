/*
 * Asks Claude for tags and a one-sentence summary of a document and writes them back through the
 * engine's HTTP API. The text is fetched, cut, anonymised and put into a prompt; the JSON object
 * in the reply is then taken out and its placeholders are turned back into real values. One
 * Anonymizer serves both directions, because it is the one that gave out the placeholders. The
 * last read, merge and write happen inside the turn from tag_writes, which other writers of tags
 * share.
 */
#include "archivio/autotag.hpp"

#include <nlohmann/json.hpp>

#include "anon/anonymizer.hpp"
#include "archivio/add.hpp"
#include "archivio/download.hpp"
#include "archivio/proxy.hpp"
#include "claude/text.hpp"

namespace tavlo::archivio {
using nlohmann::json;

// True for one or more ASCII letters, digits or hyphens. The id is joined to a URL path as it
// stands, so a slash, a dot or a question mark must not get through: "a1-b2" passes, "a/b" does
// not.
bool document_id_ok(const std::string& id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string autotag_prompt(const std::string& language, const std::string& title, const std::string& text) {
  std::string instruction =
      "Leggi il documento qui sotto e rispondi SOLO con un oggetto JSON, senza altro testo: {\"tags\": [da 2 a 5 "
      "etichette brevi], \"summary\": \"una frase di riassunto\"}. Etichette e riassunto in {LANG}.";
  // Every code other than "en" gives Italian.
  const std::string word = language == "en" ? "English" : "italiano";
  // The 6 is the length of {LANG}. Replacing before the title and text are appended leaves the
  // same characters inside a document untouched.
  instruction.replace(instruction.find("{LANG}"), 6, word);
  const std::string notice =
      " Nomi, contatti e dati sensibili sono sostituiti da segnaposto come [PERSONA_1] o [AZIENDA_1]: se servono "
      "nelle etichette o nel riassunto, scrivili esattamente così.";
  return instruction + notice + "\n\nTitolo: " + title + "\n\n" + text;
}

namespace {
// A missing key, a value of another type and a parent that is not an object all give the empty
// string, so callers need a single test.
std::string string_member(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

boost::asio::awaitable<std::expected<bool, std::string>> autotag(Connection engine, std::string document,
                                                               std::string language, std::vector<std::string> keep,
                                                               std::vector<std::string> terms, ClaudeRunner run,
                                                               std::chrono::milliseconds deadline) {
  const std::string base = "/api/documents/" + document;
  auto answer = co_await engine_request(engine, "GET", base + "/text", std::nullopt, deadline);
  if (!answer) co_return std::unexpected(answer.error());
  // An engine that failed to give the text says why: that is the answer, not "nothing to tag".
  if (answer->status < 200 || answer->status > 299) {
    std::string why(claude::trim(claude::lossy_utf8(answer->body)));
    co_return std::unexpected(why.empty() ? "archivio: " + status_text(answer->status) : why);
  }
  json doc = json::parse(answer->body, nullptr, false);
  if (doc.is_discarded()) co_return std::unexpected(std::string("archivio: the engine's answer is not JSON"));
  // A document that already has a summary ends here, before the model is called.
  if (!string_member(doc, "summary").empty()) co_return false;
  const std::string text = string_member(doc, "text");
  if (claude::trim(text).empty()) co_return false;
  // Cutting before anonymising means the limit counts the document's own characters and cannot
  // split a placeholder.
  std::string cut(claude::first_chars(text, 40000));
  anon::Anonymizer hide(terms);
  const std::string title = hide.anonymize_text(string_member(doc, "title"));
  const std::string body = hide.anonymize_text(cut);
  std::vector<std::string> args = {"-p", "--model", "haiku", "--output-format", "json", "--no-session-persistence",
                                   "--tools", ""};
  auto out = co_await run(std::move(args), autotag_prompt(language, title, body));
  if (!out) co_return std::unexpected(out.error());
  std::string said = *out;
  // The CLI's JSON output holds the model's words under "result"; output of another shape is taken
  // as the answer itself.
  if (json j = json::parse(*out, nullptr, false); j.is_object() && j.contains("result") && j["result"].is_string())
    said = j["result"].get<std::string>();
  // The model may put words around its object. In "Ecco: {"tags":[]} fine" the braces stand at 6
  // and 16, so 11 characters from position 6 are parsed.
  auto open = said.find('{');
  auto close = said.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open)
    co_return std::unexpected(std::string("risposta senza JSON"));
  json reply;
  std::string unreadable;
  try {
    // This is the throwing form of parse, so that the parser's own message can become the error.
    reply = json::parse(said.substr(open, close - open + 1));
  } catch (const std::exception& e) {
    unreadable = e.what();
  }
  if (!unreadable.empty()) co_return std::unexpected(unreadable);
  json restored = json::array();
  if (reply.is_object() && reply.contains("tags") && reply["tags"].is_array())
    for (const auto& t : reply["tags"])
      if (t.is_string()) restored.push_back(hide.deanonymize_text(t.get<std::string>()));
  const std::string summary = hide.deanonymize_text(string_member(reply, "summary"));
  // The tags the document has now (an add's tags may have arrived during the run) stay beside `keep`.
  auto turn = co_await tag_writes().take(deadline);
  if (!turn) co_return std::unexpected(std::string("archivio: another write of the tags did not end"));
  // Read again because the first answer dates from before the model's run. The turn is held until
  // the coroutine ends, which covers the POST below.
  auto now = co_await engine_request(engine, "GET", base + "/text", std::nullopt, deadline);
  if (!now) co_return std::unexpected(now.error());
  json current = json::parse(now->body, nullptr, false);
  // The order is `keep`, then the document's present tags, then the model's. The earlier spelling
  // wins: "Fatture" in `keep` drops a new "fatture".
  auto tags = merge_tags(merge_tags(keep, current.is_object() ? current.value("tags", json()) : json()), restored);
  if (tags.empty() && summary.empty()) co_return false;
  std::string update = json{{"tags", tags}, {"summary", summary}}.dump();
  auto wrote = co_await engine_request(engine, "POST", base + "/tags", std::move(update), deadline);
  if (!wrote) co_return std::unexpected(wrote.error());
  if (wrote->status >= 400 && wrote->status <= 599) co_return std::unexpected("archivio: " + status_text(wrote->status));
  co_return true;
}

}  // namespace tavlo::archivio
