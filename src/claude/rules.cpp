/*
 * Decides which tools, modes, names, addresses and keys may reach the Claude CLI, builds the CLI's
 * arguments and JSON input, and turns its output back into data. No function keeps state between
 * calls, and only private_scratch_folder touches the file system. mcp_add_args and
 * quote_draft_args check their input before they build a list; one_server_mcp_config,
 * mcp_add_input and prompt_run_args check nothing, so their values must have passed the rules
 * beforehand. The output readers skip lines and elements of an unexpected shape, and
 * parse_quote_draft alone reports an error when no usable answer is left.
 */
#include "claude/rules.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "claude/text.hpp"

namespace tavlo::claude {
namespace {

// Plain ASCII ranges, so the answer does not depend on the locale and the bytes of accented UTF-8
// letters never match.
bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Entries are compared as whole strings: "Bash(node:*)" is accepted only in that exact spelling,
// and plain "Bash" is refused.
constexpr std::array<std::string_view, 9> kAlwaysTools = {
    "Read", "Glob", "Grep", "Edit", "Write", "Skill", "TodoWrite", "Bash(node:*)", "Bash(shopify:*)"};
constexpr std::array<std::string_view, 12> kProjectTools = {
    "MultiEdit",    "WebFetch",      "WebSearch",  "Bash(npm:*)", "Bash(pnpm:*)", "Bash(npx:*)", "Bash(git:*)",
    "Bash(gh:*)",   "Bash(ls:*)",    "Bash(mkdir:*)", "Bash(npx wrangler r2:*)", "Bash(npx wrangler whoami:*)"};

bool mcp_tool_name(std::string_view tool) {
  // The prefix is 5 characters, so a bare "mcp__" is refused and at most 128 characters may follow
  // it.
  if (!tool.starts_with("mcp__") || tool.size() <= 5 || tool.size() > 133) return false;
  for (char c : tool.substr(5))
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
  return true;
}

// No white space and no control character anywhere.
bool clean_address(std::string_view url) { return !has_space_or_control(url); }

bool local_or_https(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://localhost:") || url.starts_with("http://127.0.0.1:");
}

// Calls `fn` with every line of `text`, without its "\n" or "\r\n" ending.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  // Stops when nothing is left, so a final line ending adds no empty line, but inner empty lines
  // are passed on: "a\r\n\nb\n" gives "a", "" and "b".
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A '\r' is dropped only in front of a '\n'; on an unterminated last line it stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string_view::npos)
      text = {};
    else
      text.remove_prefix(nl + 1);
    // The line is a view into the caller's buffer, so `fn` must copy whatever has to outlive it.
    fn(line);
  }
}
}  // namespace

bool tool_allowed(std::string_view tool, bool outside_projects) {
  for (auto t : kAlwaysTools)
    if (tool == t) return true;
  // MCP tools pass inside and outside project folders alike; only the kProjectTools entries depend
  // on the flag.
  if (mcp_tool_name(tool)) return true;
  if (!outside_projects)
    for (auto t : kProjectTools)
      if (tool == t) return true;
  return false;
}

bool permission_mode_allowed(std::string_view mode) {
  return mode == "plan" || mode == "acceptEdits" || mode == "default";
}

bool run_session_id_ok(std::string_view id) {
  // The loop below tests the first character too, so "g1" passes here and fails there. What this
  // test adds is refusing a leading hyphen, which a command line could take for an option.
  if (id.empty() || id.size() > 64 || !ascii_alnum(id.front())) return false;
  for (char c : id)
    if (!hex_digit(c) && c != '-') return false;
  return true;
}

std::optional<std::string> check_server_name(std::string_view name) {
  // The order matters: front() is reached only when the name is not empty. Once `ok` is false the
  // loop cannot set it back to true. Underscores are refused here, unlike in keys and tool names.
  bool ok = !name.empty() && name.size() <= 64 && ascii_alnum(name.front());
  for (char c : name) ok = ok && (ascii_alnum(c) || c == '-');
  if (ok) return std::nullopt;
  return fmt::format("invalid server name: {}", name);
}

std::optional<std::string> check_address(std::string_view url) {
  if (local_or_https(url) && clean_address(url)) return std::nullopt;
  return fmt::format("invalid address: {}", url);
}

bool key_ok(std::string_view key) {
  if (!key.starts_with("tvk_")) return false;
  // The key ends up in an HTTP header, and this character set keeps spaces, quotes and line breaks
  // out of it.
  for (char c : key.substr(4))
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
  return true;
}

std::expected<std::vector<std::string>, std::string> mcp_add_args(std::string_view name, std::string_view url,
                                                                  std::string_view key) {
  if (auto e = check_server_name(name)) return std::unexpected(*e);
  if (auto e = check_address(url)) return std::unexpected(*e);
  // The other two errors quote the refused value; this one leaves it out because the key is a
  // secret.
  if (!key_ok(key)) return std::unexpected(std::string("invalid key"));
  // The address and the key are checked but not in the list: mcp_add_input carries them, and must
  // be given the same pair.
  return std::vector<std::string>{"mcp", "add-json", "--scope", "user", std::string(name), "-"};
}

std::string mcp_add_input(std::string_view url, std::string_view key) {
  // The double braces around "Authorization" make an object with one key; single braces would make
  // an array of two strings.
  nlohmann::json server = {
      {"headers", {{"Authorization", fmt::format("Bearer {}", key)}}},
      {"type", "http"},
      {"url", std::string(url)},
  };
  // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return server.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// In the format string the doubled braces stand for literal ones: the variable TAVLO_MCP_KEY gives
// "Bearer ${TAVLO_MCP_KEY}". The process that reads this configuration needs that variable in its
// environment.
std::string one_server_mcp_config(std::string_view name, std::string_view url, std::string_view variable) {
  // nlohmann's object keeps its keys sorted, and dump() without indent is compact.
  nlohmann::json server = {
      {"headers", {{"Authorization", fmt::format("Bearer ${{{}}}", variable)}}},
      {"type", "http"},
      {"url", std::string(url)},
  };
  nlohmann::json config = {{"mcpServers", {{std::string(name), server}}}};
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse_mcp_line(std::string_view line) {
  auto colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view name_part = line.substr(0, colon), rest = line.substr(colon + 2);
  // The last " - " is taken, so an earlier one stays in front of the status.
  auto dash = rest.rfind(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view status = rest.substr(dash + 3);
  std::string_view words = trim(rest);
  std::string_view url = words.substr(0, find_white_space(words));
  if (url.empty()) return std::nullopt;
  std::string_view name = trim(name_part);
  if (name.empty()) return std::nullopt;
  if (name_part.find("[mcp-sdk]") != std::string_view::npos) return std::nullopt;
  // Any status without this mark still gives an entry, with connected false.
  bool connected = status.find("\xE2\x9C\x94") != std::string_view::npos;  // U+2714
  nlohmann::json entry = nlohmann::json::object();
  entry["name"] = std::string(name);
  entry["url"] = std::string(url);
  entry["connected"] = connected;
  return entry;
}

std::vector<nlohmann::json> parse_mcp_list(std::string_view output) {
  std::vector<nlohmann::json> out;
  for_each_line(output, [&](std::string_view line) {
    if (auto e = parse_mcp_line(line)) out.push_back(std::move(*e));
  });
  return out;
}

std::vector<std::string> enabled_plugin_ids(const nlohmann::json& list) {
  std::vector<std::string> ids;
  if (!list.is_array()) return ids;
  for (const auto& el : list) {
    if (!el.is_object()) continue;
    auto en = el.find("enabled");
    // Only an explicit false drops a plugin; a missing or non-boolean "enabled" counts as enabled.
    if (en != el.end() && en->is_boolean() && !en->get<bool>()) continue;
    auto id = el.find("id");
    if (id != el.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

// Tells the model that nobody can reply, so it must not stop to ask, and to close with a markdown
// result in Italian.
const char* const kPromptRunSystemPrompt =
    "Stai eseguendo un prompt che il cliente ha lanciato con un clic dall'app Tavlo: nessuno può risponderti "
    "mentre lavori, quindi non fare domande di chiarimento. Usa gli strumenti a disposizione quando servono e "
    "chiudi con il risultato in markdown, in italiano, senza preamboli.";

// The server name is used twice, in the configuration and in the allowed tools ("shop" becomes
// "mcp__shop"), and the two must agree. The key is expected in TAVLO_MCP_KEY, and the prompt text
// is not among the arguments.
std::vector<std::string> prompt_run_args(std::string_view name, std::string_view url) {
  return {"-p",
          "--output-format",
          "stream-json",
          "--verbose",
          "--no-session-persistence",
          "--strict-mcp-config",
          "--mcp-config",
          one_server_mcp_config(name, url, "TAVLO_MCP_KEY"),
          "--append-system-prompt",
          kPromptRunSystemPrompt,
          "--tools",
          "",
          "--allowedTools",
          fmt::format("mcp__{}", name)};
}

// The text ends with an empty line so that the request can be appended directly. parse_quote_draft
// cuts out the JSON but does not check its fields, so a change to the shape described here reaches
// whoever reads "answer".
const char* const kQuoteInstruction =
    "Leggi una richiesta di preventivo in italiano (email, messaggio, appunti di una telefonata): chi la fa e "
    "cosa chiede. Per ogni prodotto o servizio richiesto cerca nel catalogo dell'azienda con lo strumento "
    "search_products (parole chiave: nome, marca, modello, misura; niente verbi né cortesie; se non trovi niente "
    "prova altre parole, al massimo tre ricerche per voce) e scegli il prodotto che corrisponde meglio. I codici "
    "devono essere esattamente quelli restituiti dallo strumento: non inventarli e non modificarli. Se nessun "
    "prodotto corrisponde, lascia il codice vuoto. Non inventare prodotti non richiesti. Dati del cliente "
    "mancanti: stringa vuota. Nessuno può risponderti: non fare domande.\n"
    "Alla fine rispondi solo con il JSON, senza altro testo, in questa forma:\n"
    "{\"customer\":{\"name\":\"\",\"company\":\"\",\"email\":\"\",\"phone\":\"\"},\"items\":[{\"asked\":\"le "
    "parole del cliente, brevi\",\"qty\":1,\"note\":\"dettagli utili (colore, scadenza, varianti) o stringa "
    "vuota\",\"code\":\"il codice scelto o stringa vuota\",\"alternatives\":[\"altri codici trovati che "
    "potrebbero andare bene, al massimo tre\"]}]}\n"
    "\n"
    "La richiesta:\n"
    "\n";

std::expected<std::vector<std::string>, std::string> quote_draft_args(std::string_view url,
                                                                      std::string_view api_origin) {
  auto refuse = [&] { return std::unexpected(fmt::format("invalid address: {}", url)); };
  // ".../app/catalog/<digits>/mcp"
  if (!url.ends_with("/mcp")) return refuse();
  std::string_view head = url.substr(0, url.size() - 4);
  // Counts the digits backwards from the end: for ".../app/catalog/42/mcp" the head ends in "42",
  // the count is 2, and what precedes it must end with "/app/catalog/".
  std::size_t digits = 0;
  while (digits < head.size() && ascii_digit(head[head.size() - 1 - digits])) ++digits;
  if (digits == 0 || !head.substr(0, head.size() - digits).ends_with("/app/catalog/")) return refuse();
  if (!local_or_https(url) || !clean_address(url)) return refuse();
  // The user's token goes to this address: it must be the API server's own catalogue.
  if (!api_origin.empty()) {
    // The path directly follows the origin, so a longer host that merely begins with the same text
    // does not match. The origin must come without a final slash, or the prefix would hold two.
    std::string prefix = fmt::format("{}/app/catalog/", api_origin);
    if (!url.starts_with(prefix)) return refuse();
  }
  // parse_quote_draft depends on the stream-json format chosen here. The server name must be the
  // same in the configuration and in the allowed tools, and the token is expected in
  // TAVLO_CATALOG_TOKEN.
  return std::vector<std::string>{"-p",
                                  "--model",
                                  "sonnet",
                                  "--output-format",
                                  "stream-json",
                                  "--verbose",
                                  "--no-session-persistence",
                                  "--strict-mcp-config",
                                  "--mcp-config",
                                  one_server_mcp_config("tavlo-catalogo", url, "TAVLO_CATALOG_TOKEN"),
                                  "--tools",
                                  "",
                                  "--allowedTools",
                                  "mcp__tavlo-catalogo"};
}

std::vector<std::string> content_texts(const nlohmann::json& items) {
  std::vector<std::string> out;
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto t = item.find("text");
    if (t != item.end() && t->is_string()) out.push_back(t->get<std::string>());
  }
  return out;
}

// Collects two things in one pass over the output: the final "result" record, and the products
// found in the tool results of "user" records. The draft's codes can then be matched with the
// products the searches returned.
std::expected<nlohmann::json, std::string> parse_quote_draft(std::string_view output) {
  constexpr const char* kUnfinished = "Claude Code non ha finito la bozza";
  std::optional<nlohmann::json> result;
  nlohmann::json products = nlohmann::json::array();
  for_each_line(output, [&](std::string_view line) {
    // Parsing without exceptions lets a line that is not JSON be skipped; each return in this
    // lambda leaves only the current line.
    auto v = nlohmann::json::parse(line, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return;
    auto type = v.find("type");
    if (type == v.end() || !type->is_string()) return;
    if (*type == "result") {
      // A later result record replaces an earlier one. `type` points into `v`, so it must not be
      // used after this move.
      result = std::move(v);
    } else if (*type == "user") {
      auto msg = v.find("message");
      if (msg == v.end() || !msg->is_object()) return;
      auto content = msg->find("content");
      if (content == msg->end() || !content->is_array()) return;
      for (const auto& item : *content) {
        if (!item.is_object() || item.value("type", nlohmann::json()) != "tool_result") continue;
        std::vector<std::string> texts;
        auto c = item.find("content");
        if (c == item.end()) continue;
        // A tool result holds its content either as one string or as a list of items with a "text"
        // field.
        if (c->is_string())
          texts.push_back(c->get<std::string>());
        else if (c->is_array())
          texts = content_texts(*c);
        for (const auto& text : texts) {
          // The tool's answer is itself JSON, written as text inside the record, and needs a
          // second parse.
          auto parsed = nlohmann::json::parse(text, nullptr, false);
          if (parsed.is_discarded() || !parsed.is_object()) continue;
          auto p = parsed.find("products");
          if (p == parsed.end() || !p->is_array()) continue;
          // Products keep the order of the searches, and one found by two searches appears twice.
          for (auto& el : *p) products.push_back(el);
        }
      }
    }
  });
  if (!result) return std::unexpected(std::string(kUnfinished));
  auto is_error = result->find("is_error");
  auto subtype = result->find("subtype");
  // A missing "is_error" does not count as a failure, but a missing "subtype" does.
  bool ok = !(is_error != result->end() && is_error->is_boolean() && is_error->get<bool>()) &&
            subtype != result->end() && subtype->is_string() && *subtype == "success";
  std::string text;
  if (auto r = result->find("result"); r != result->end() && r->is_string()) text = r->get<std::string>();
  // A failed run's own text, when there is one, tells the user more than the general message.
  if (!ok) return std::unexpected(text.empty() ? std::string(kUnfinished) : text);
  // Takes everything from the first '{' to the last '}', which drops any words or code fence the
  // model put around the JSON.
  auto open = text.find('{');
  auto close = text.rfind('}');
  // The order test also guards the length below: for "} {" the unsigned subtraction would wrap
  // around.
  if (open == std::string::npos || close == std::string::npos || close < open)
    return std::unexpected(std::string("Claude non ha risposto con i dati della richiesta"));
  try {
    auto answer = nlohmann::json::parse(std::string_view(text).substr(open, close - open + 1));
    return nlohmann::json{{"answer", std::move(answer)}, {"products", std::move(products)}};
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Between single quotes the shell expands nothing, so only the quote itself needs care: close, add
// an escaped quote, reopen. "l'ordine" becomes 'l'\''ordine'.
std::string sh_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

// Looser than run_session_id_ok: any ASCII letter is accepted and there is no length limit.
bool terminal_session_ok(std::string_view id) {
  if (id.empty() || !ascii_alnum(id.front())) return false;
  for (char c : id)
    if (!ascii_alnum(c) && c != '-') return false;
  return true;
}

std::expected<std::filesystem::path, std::string> private_scratch_folder(std::string_view name) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());
  std::filesystem::create_directories(base, ec);
  if (ec) return std::unexpected(ec.message());
  // `name` must be relative, because an absolute path would replace the base instead of being
  // added to it.
  auto dir = base / std::string(name);
  // The folder is created with its final mode, so it is never open to others for a moment. An
  // existing entry is no error here; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st{};
  // lstat looks at the entry itself; stat would follow a link, and the next test could never be
  // true.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("{} is a link, not a folder", dir.string()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("{} belongs to another user", dir.string()));
  // 077 covers the group and other bits: a 0755 folder leaves 055 and is narrowed to 0700, while a
  // 0700 folder is left alone. This comes after the owner test, so another user's folder is never
  // changed.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return dir;
}

}  // namespace tavlo::claude
