/*
 * Answers questions about the archive in two ways and looks after the files of anonymised
 * conversations. local_chat posts to the engine and streams: curl's pieces pass through on_chunk
 * into a shared Stream, and take_lines turns complete lines into events. prepare_claude_chat only
 * gathers arguments, folder and token for a Claude Code run, writing the terms file first when
 * anonymising. Later, reveal uses the same conversation's map to put real values back into an
 * answer, and forget deletes both files.
 */
#include "archivio/chat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <curl/curl.h>

#include "archivio/folders.hpp"
#include "archivio/transfers.hpp"
#include "claude/text.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;
using nlohmann::json;

const char* const kChatPrompt =
    "Rispondi alle domande del cliente usando i documenti del suo archivio, che consulti con lo strumento "
    "cerca_archivio: puoi cercare più volte, con parole diverse, finché non hai quello che serve; "
    "elenco_documenti dice cosa c'è nell'archivio. Cita le fonti tra parentesi quadre con il titolo del "
    "documento e la pagina, per esempio [Contratto di fornitura, p. 3]. Se nei documenti la risposta non c'è, "
    "dillo chiaramente, senza inventare. Scrivi in markdown, in modo chiaro e sobrio.";
const char* const kAnonNotice =
    " I passaggi dell'archivio arrivano anonimizzati dall'app Tavlo sul computer del cliente: nomi, contatti e "
    "dati sensibili sono sostituiti da segnaposto come [PERSONA_1], [AZIENDA_1], [EMAIL_1], [RISERVATO_1]. "
    "Scrivili nella risposta esattamente così, senza indovinare a chi corrispondono e senza commentarli: l'app "
    "rimette i valori veri prima di mostrare la risposta al cliente.";

namespace {

struct Stream {
  // Holds the bytes after the last line feed until the next piece completes their line.
  std::string buffer;
  std::string error_body;
  bool head_seen = false;
  // It is a long because curl_easy_getinfo writes one through the pointer; it stays 0 until a
  // first piece arrives.
  long status = 0;
  // Borrowed from the Exchange. A shared pointer to the Exchange here would make a cycle, since
  // its on_body already holds this Stream.
  CURL* curl = nullptr;
  std::function<void(json)> event;
};

// Splits what has arrived into lines; each "data:" line whose rest is JSON becomes one event.
void take_lines(Stream& s) {
  std::size_t nl;
  while ((nl = s.buffer.find('\n')) != std::string::npos) {
    // Decoding waits for the whole line, because a piece may end in the middle of a multi-byte
    // character. The pieces "data: {"a":1}\nda" and "ta: 2\n" give two events, and "da" waits in
    // the buffer between them.
    std::string line = claude::lossy_utf8(std::string_view(s.buffer).substr(0, nl));
    s.buffer.erase(0, nl + 1);
    std::string_view t = claude::trim(line);
    if (t.size() < 5 || !t.starts_with("data:")) continue;
    std::string_view payload = claude::trim(t.substr(5));
    json v = json::parse(payload.begin(), payload.end(), nullptr, false);
    // A payload that is not JSON, the empty one included, is passed over and the stream goes on.
    if (v.is_discarded()) continue;
    s.event(std::move(v));
  }
}

// The status is read at the first body piece, when curl already knows it, and decides where this
// and later pieces go: to the event lines for 2xx, otherwise to error_body. Both paths return
// true; stopping is left to keep_going.
bool on_chunk(Stream& s, std::string_view piece) {
  if (!s.head_seen) {
    s.head_seen = true;
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &s.status);
  }
  if (s.status < 200 || s.status > 299) {
    s.error_body.append(piece);
    return true;
  }
  s.buffer.append(piece);
  take_lines(s);
  return true;
}

// A chat may stream for long; what ends a dead one is its silence.
constexpr auto kChatWithin = std::chrono::hours(2);

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> local_chat(Connection engine,
                                                                  std::atomic<std::uint64_t>& generation,
                                                                  std::string notebook, std::string question,
                                                                  std::optional<std::string> chat,
                                                                  std::function<void(json)> event,
                                                                  std::chrono::seconds silence) {
  // fetch_add returns the old value, so with the counter at 4 this chat owns 5. The next chat or a
  // stop makes it 6, and this one then ends: starting a chat also stops the previous one on the
  // same counter.
  const std::uint64_t mine = generation.fetch_add(1) + 1;
  json body = {{"notebook_id", notebook}, {"question", question}, {"chat_id", chat ? json(*chat) : json(nullptr)}};
  auto x = std::make_shared<Exchange>();
  if (!x->easy()) co_return std::unexpected(std::string("archivio: the HTTP client could not start"));
  auto s = std::make_shared<Stream>();
  s->curl = x->easy();
  s->event = std::move(event);
  const std::string url = "http://127.0.0.1:" + std::to_string(engine.port) + "/api/chat";
  x->header("Authorization: Bearer " + engine.token);
  x->header("Content-Type: application/json");
  // An empty Expect header keeps curl from sending "Expect: 100-continue" and waiting for a reply
  // before a larger body.
  x->header("Expect:");
  curl_easy_setopt(x->easy(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(x->easy(), CURLOPT_PROTOCOLS_STR, "http");
  // The star turns proxies off for every host, so a proxy set in the environment cannot catch this
  // loopback call.
  curl_easy_setopt(x->easy(), CURLOPT_NOPROXY, "*");
  // Together with the next option this ends the transfer once it stays below 1 byte a second for
  // `silence` seconds.
  curl_easy_setopt(x->easy(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(x->easy(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(silence.count()));
  x->body(body.dump());
  x->on_body = [s](std::string_view piece) { return on_chunk(*s, piece); };
  // A stop ends the stream; an error answer is read whole, whatever the counter does meanwhile.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // The counter is captured by reference, so it must outlive the transfer.
  x->keep_going = [s, stopped, &generation, mine] {
    const bool error_answer = s->head_seen && (s->status < 200 || s->status > 299);
    if (error_answer || generation.load() == mine) return true;
    stopped->store(true);
    return false;
  };
  auto rc = co_await perform(x, kChatWithin);
  // Tested first, because a transfer cut short by keep_going may also come back as a curl error,
  // while a requested stop counts as success.
  if (stopped->load()) co_return std::expected<void, std::string>{};
  if (!rc) co_return std::unexpected(std::string("archivio: the chat did not end within 2 hours"));
  // An answer without a body never reaches on_chunk, so its status is fetched here; otherwise an
  // empty 500 would be judged with status 0.
  if (!s->head_seen) s->status = x->status();
  if (*rc != CURLE_OK) co_return std::unexpected("archivio: " + x->why(*rc));
  if (s->status < 200 || s->status > 299) co_return std::unexpected(claude::lossy_utf8(s->error_body));
  co_return std::expected<void, std::string>{};
}

// The id picks the conversation's files, so characters that have a meaning in paths are refused.
bool conversation_id_ok(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// The terms are later joined with line feeds, so one that contains a line feed would turn into
// two. Trimming comes first: "alfa\n" is kept as "alfa", while "alfa\nbeta" is dropped.
std::vector<std::string> clean_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) {
    std::string_view s = claude::trim(t);
    if (s.empty() || s.find('\n') != std::string_view::npos) continue;
    out.emplace_back(s);
  }
  return out;
}

fs::path chat_folder() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "tavlo-archivio-chat";
}

std::expected<ClaudeChat, std::string> prepare_claude_chat(const ChatRun& run, const Connection& engine,
                                                           const fs::path& archivio) {
  auto installed = engine_exe(archivio);
  if (!installed) return std::unexpected(std::string("Il motore dell'Archivio non è installato"));
  std::string prompt = kChatPrompt;
  std::vector<std::string> mcp_args = {"mcp", "--port", std::to_string(engine.port)};
  if (run.anonymize) {
    // Without anonymising, the conversation id is neither checked nor used.
    if (!conversation_id_ok(run.conversation)) return std::unexpected(std::string("conversazione non valida"));
    auto files = conversation_files(archivio, run.conversation);
    if (!files) return std::unexpected(files.error());
    std::string joined;
    for (const auto& t : clean_terms(run.terms)) {
      if (!joined.empty()) joined += '\n';
      joined += t;
    }
    // Never through a link planted where the file should be (it would write wherever the link points),
    // and whole or not at all.
    if (auto w = write_private_file(files->second, joined); !w) return std::unexpected(w.error());
    prompt += kAnonNotice;
    // The first path of the pair is the map, which reveal reads back later; the second is the
    // terms file just written.
    mcp_args.insert(mcp_args.end(), {"--anon-map", claude::lossy_utf8(files->first.string()), "--anon-terms",
                                     claude::lossy_utf8(files->second.string())});
  }
  // Compact, with every object's keys in alphabetical order (nlohmann's default map sorts them).
  json server = {{"args", mcp_args},
                 {"command", claude::lossy_utf8((installed->folder / kEngineProgram).string())},
                 {"env", {{"TAVLO_ARCHIVIO_TOKEN", "${TAVLO_ARCHIVIO_TOKEN}"}}},
                 {"type", "stdio"}};
  // The server's name here must match the "mcp__archivio" given to --allowedTools below. The
  // config travels as a command-line argument, so it names the token's variable and leaves the
  // value to the environment.
  json config = {{"mcpServers", {{"archivio", server}}}};
  ClaudeChat c;
  // With -p, the stream-json format needs --verbose. --strict-mcp-config leaves out MCP servers
  // configured elsewhere on the computer.
  c.args = {"-p", "--output-format", "stream-json", "--verbose", "--no-session-persistence", "--strict-mcp-config",
            "--mcp-config", config.dump(), "--append-system-prompt", prompt, "--model", run.model, "--tools", "",
            "--allowedTools", "mcp__archivio"};
  c.cwd = chat_folder();
  std::error_code ec;
  fs::create_directories(c.cwd, ec);
  if (ec) return std::unexpected(ec.message());
  c.token = engine.token;
  return c;
}

std::expected<nlohmann::ordered_json, std::string> reveal(const fs::path& archivio, const std::string& conversation,
                                                          const std::string& text) {
  if (!conversation_id_ok(conversation)) return std::unexpected(std::string("conversazione non valida"));
  auto files = conversation_files(archivio, conversation);
  if (!files) return std::unexpected(files.error());
  std::vector<std::pair<std::string, std::string>> pairs;
  // A link in place of the map counts as no map: the answer never shows what a link points to.
  std::error_code link_ec;
  // With no map, or one that cannot be parsed, the text comes back unchanged and "hidden" is 0.
  if (auto map = fs::is_symlink(files->first, link_ec) ? std::nullopt : read_text(files->first)) {
    json j = json::parse(*map, nullptr, false);
    if (j.is_object() && j.contains("entries") && j["entries"].is_array())
      for (const auto& e : j["entries"])
        if (e.is_object() && e.contains("token") && e["token"].is_string() && e.contains("real") &&
            e["real"].is_string())
          pairs.emplace_back(e["token"].get<std::string>(), e["real"].get<std::string>());
  }
  std::string out = text;
  for (const auto& [token, real] : pairs) {
    // Without this test the loop below would never end: find matches an empty token at `from`, and
    // `from` would then advance by 0.
    if (token.empty()) continue;  // an empty placeholder stands nowhere
    std::string next;
    std::size_t from = 0, at;
    // The search runs over the old text and the result grows in `next`, so a real value that
    // contains its own token is not replaced again. In "Ciao [PERSONA_1]!" the token is found at 5
    // and the copy resumes at 16.
    while ((at = out.find(token, from)) != std::string::npos) {
      next.append(out, from, at - from);
      next += real;
      from = at + token.size();
    }
    next.append(out, from);
    out = std::move(next);
  }
  nlohmann::ordered_json r;
  r["text"] = out;
  // Counts the map's usable entries, not the replacements made in this text.
  r["hidden"] = pairs.size();
  return r;
}

std::expected<void, std::string> forget(const fs::path& archivio, const std::string& conversation) {
  // An invalid id counts as already forgotten, since the functions here refuse to create files for
  // it.
  if (!conversation_id_ok(conversation)) return {};
  auto files = conversation_files(archivio, conversation);
  if (!files) return std::unexpected(files.error());
  std::error_code ignored;
  // A file that is already absent is no error, and for a symbolic link remove deletes the link,
  // not its target.
  fs::remove(files->first, ignored);
  fs::remove(files->second, ignored);
  return {};
}

}  // namespace tavlo::archivio
