// The pure rules: tool whitelist, session ids, MCP names, addresses and keys, configuration text, the readers of
// the CLI's outputs, and the fixed prompt texts.
#include <gtest/gtest.h>

#include "claude/commands.hpp"
#include "claude/rules.hpp"
#include "claude/runs.hpp"
#include "claude/text.hpp"

using namespace tavlo::claude;
using nlohmann::json;

// Calls the rule functions with literal input and compares their results, without starting the
// CLI. One group decides what may go to the CLI and builds its arguments and configuration; the
// other reads what comes back, from server lists and plugin lists to the quote stream and the
// interface's own requests. Most tests walk a table or a list of accepted and refused values and
// print the failing input. Error texts and argument lists are compared whole, so a change of
// wording or order in the rules has to be made here as well. The tests share no state.
TEST(SiteRunRules, ToolWhitelist) {
  struct Case {
    std::string tool;
    bool in_project, outside;
  } cases[] = {
      {"Read", true, true},
      {"read", false, false},
      {"TodoWrite", true, true},
      {"Bash(node:*)", true, true},
      {"WebFetch", true, false},
      {"Bash(npm:*)", true, false},
      {"Bash(npx wrangler whoami:*)", true, false},
      {"Bash(rm:*)", false, false},
      {"mcp__a", true, true},
      {"mcp__my-server_1", true, true},
      {"mcp__", false, false},
      {"mcp__a.b", false, false},
      {"MCP__x", false, false},
      {"mcp__" + std::string(128, 'a'), true, true},   // 133 characters
      {"mcp__" + std::string(129, 'a'), false, false},  // 134 characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_allowed(c.tool, false), c.in_project) << c.tool;
    EXPECT_EQ(tool_allowed(c.tool, true), c.outside) << c.tool;
  }
}

TEST(SiteRunRules, SessionIdsAndPermissionModes) {
  EXPECT_TRUE(run_session_id_ok("3f2a-77"));
  // Sixty letters and "-0F9" make 64 characters, the longest id accepted; the 65 letters below are
  // one too many. Hexadecimal digits of either case and hyphens pass, which is why "abg" is
  // refused for its g.
  EXPECT_TRUE(run_session_id_ok(std::string(60, 'a') + "-0F9"));
  EXPECT_FALSE(run_session_id_ok(""));
  EXPECT_FALSE(run_session_id_ok(std::string(65, 'a')));
  EXPECT_FALSE(run_session_id_ok("ab_cd"));
  EXPECT_FALSE(run_session_id_ok("ab cd"));
  EXPECT_FALSE(run_session_id_ok("abg"));
  // An id beginning with a hyphen would reach the CLI looking like an option.
  EXPECT_FALSE(run_session_id_ok("-p"));
  EXPECT_FALSE(run_session_id_ok("--"));
  // Modes are matched exactly, case included, against a short list. bypassPermissions is a mode
  // the CLI knows, but the application does not pass it on.
  EXPECT_TRUE(permission_mode_allowed("plan"));
  EXPECT_TRUE(permission_mode_allowed("acceptEdits"));
  EXPECT_TRUE(permission_mode_allowed("default"));
  EXPECT_FALSE(permission_mode_allowed("AcceptEdits"));
  EXPECT_FALSE(permission_mode_allowed(""));
  EXPECT_FALSE(permission_mode_allowed("bypassPermissions"));
}

TEST(McpRules, NamesAddressesKeysInOrder) {
  // The two check functions return the error text, so an empty result means the value is accepted.
  // key_ok further down works the other way round and returns true for a good key.
  EXPECT_FALSE(check_server_name("a"));
  EXPECT_FALSE(check_server_name(std::string(64, 'x')));
  // Covers one character over the limit of 64, no characters, a leading hyphen, an underscore, and
  // letters outside ASCII. The message repeats the name as it was given.
  for (std::string bad : {std::string(65, 'x'), std::string(), std::string("-tools"), std::string("tools_acme"),
                          std::string("t\xC3\xB6\xC3\xB6ls")})
    EXPECT_EQ(check_server_name(bad), "invalid server name: " + bad);

  for (std::string ok : {"https://", "http://localhost:3000/mcp", "http://127.0.0.1:8080"}) EXPECT_FALSE(check_address(ok)) << ok;
  for (std::string bad : {"http://localhost/mcp", "http://example.com:80/mcp", "HTTPS://x", "https://a b",
                          "https://a\tb", "https://a\xC2\xA0" "b", "https://a\x7f"})
    EXPECT_EQ(check_address(bad), "invalid address: " + bad) << bad;

  // The prefix alone is enough. After it come letters, digits, hyphens and underscores; a dot is
  // refused, and so is the prefix in capitals or with a hyphen in place of the underscore.
  EXPECT_TRUE(key_ok("tvk_"));
  EXPECT_TRUE(key_ok("tvk_abc-DEF_9"));
  for (std::string bad : {"TVK_abc", "tvk-abc", "tvk_a.b", "tvk"}) EXPECT_FALSE(key_ok(bad)) << bad;

  // The checks run in the order name, address, key, and the first failure is the one reported:
  // here all three values are wrong and only the name is mentioned. The key's message, unlike the
  // other two, does not repeat the value, so a mistyped key does not end up in an error text.
  EXPECT_EQ(mcp_add_args("bad name", "nope", "nope").error(), "invalid server name: bad name");
  EXPECT_EQ(mcp_add_args("ok", "nope", "nope").error(), "invalid address: nope");
  EXPECT_EQ(mcp_add_args("ok", "https://x", "tvk_a b").error(), "invalid key");
  // The key is never among the arguments: it goes on standard input.
  EXPECT_EQ(*mcp_add_args("acme-tools", "http://127.0.0.1:8080/mcp", "tvk_abc"),
            (std::vector<std::string>{"mcp", "add-json", "--scope", "user", "acme-tools", "-"}));
  // The keys come out in alphabetical order, headers before type before url, because
  // nlohmann::json keeps its objects sorted by key.
  EXPECT_EQ(mcp_add_input("http://127.0.0.1:8080/mcp", "tvk_abc"),
            R"({"headers":{"Authorization":"Bearer tvk_abc"},"type":"http","url":"http://127.0.0.1:8080/mcp"})");
}

TEST(McpRules, OneServerConfigurationIsByteExact) {
  // The third argument is the name of an environment variable. The configuration carries the
  // ${...} reference, which the CLI replaces when it reads it, so the key itself never appears in
  // the text.
  EXPECT_EQ(one_server_mcp_config("tools-acme", "http://127.0.0.1:8080/mcp", "TAVLO_MCP_KEY"),
            R"({"mcpServers":{"tools-acme":{"headers":{"Authorization":"Bearer ${TAVLO_MCP_KEY}"},"type":"http","url":"http://127.0.0.1:8080/mcp"}}})");
  auto args = prompt_run_args("tools-acme", "https://x/mcp");
  // Stops the test if the count is wrong, since the checks below index the list up to 13.
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[10], "--tools");
  EXPECT_EQ(args[11], "");
  // A server's name without a tool after it allows all the tools of that server, so the list need
  // not know what the server offers.
  EXPECT_EQ(args[13], "mcp__tools-acme");
  // These lengths are in bytes, so an accented letter counts as two. They pin the fixed texts: any
  // edit to a prompt must be matched here.
  EXPECT_EQ(std::string(kPromptRunSystemPrompt).size(), 276u);
  EXPECT_EQ(std::string(kQuoteInstruction).size(), 1100u);
  EXPECT_TRUE(std::string(kQuoteInstruction).ends_with("La richiesta:\n\n"));
}

TEST(McpList, LinesToEntries) {
  // The name ends at a colon followed by a space, so "plugin:acme:tools" keeps its inner colons.
  // The address is the first word after it, as "x y z" gives "x", and only a heavy check mark in
  // the status means connected. A line with no status, an empty name or a bracketed log prefix
  // gives no entry.
  struct Case {
    std::string line;
    json entry;  // null: no entry
  } cases[] = {
      {"acme-tools: http://127.0.0.1:8080/mcp (HTTP) - \xE2\x9C\x94 Connected",
       {{"name", "acme-tools"}, {"url", "http://127.0.0.1:8080/mcp"}, {"connected", true}}},
      {"acme-tools: http://127.0.0.1:8080/mcp (HTTP) - \xE2\x9C\x97 Failed to connect",
       {{"name", "acme-tools"}, {"url", "http://127.0.0.1:8080/mcp"}, {"connected", false}}},
      {"plugin:acme:tools: https://a/mcp (HTTP) - \xE2\x9C\x94 Connected",
       {{"name", "plugin:acme:tools"}, {"url", "https://a/mcp"}, {"connected", true}}},
      {"  spaced : x y z - \xE2\x9C\x98", {{"name", "spaced"}, {"url", "x"}, {"connected", false}}},
      {"srv: address - a - \xE2\x9C\x94", {{"name", "srv"}, {"url", "address"}, {"connected", true}}},
      {"[mcp-sdk] srv: address - \xE2\x9C\x94", nullptr},
      {"Checking MCP server health\xE2\x80\xA6", nullptr},
      {"", nullptr},
      {"srv: address without status", nullptr},
      {" : address - \xE2\x9C\x94", nullptr},
  };
  for (const auto& c : cases) {
    // The result is empty for a line that is not an entry; otherwise it is checked before being
    // dereferenced.
    auto e = parse_mcp_line(c.line);
    if (c.entry.is_null())
      EXPECT_FALSE(e) << c.line;
    else {
      ASSERT_TRUE(e) << c.line;
      EXPECT_EQ(*e, c.entry) << c.line;
    }
  }
  // The same listing with the two kinds of line end, the second also without a final one. The
  // heading and the empty line give nothing, which leaves a and b.
  std::string lf = "Checking MCP server health\xE2\x80\xA6\n\na: u1 - \xE2\x9C\x94 ok\nb: u2 - x\n";
  std::string crlf = "Checking MCP server health\xE2\x80\xA6\r\n\r\na: u1 - \xE2\x9C\x94 ok\r\nb: u2 - x";
  EXPECT_EQ(parse_mcp_list(lf), parse_mcp_list(crlf));
  // Without this count the comparison above would also hold between two empty lists.
  EXPECT_EQ(parse_mcp_list(crlf).size(), 2u);
}

TEST(Plugins, EnabledIds) {
  auto list = json::parse(R"([{"id":"a","enabled":true},{"id":"b","enabled":false},{"id":"c"},{"id":5},{"enabled":true},
                              {"id":"d","enabled":null},{"id":"e","enabled":"false"},7,"x"])");
  // Only the boolean false switches a plugin off: a missing value, null and the text "false" all
  // leave it enabled, hence c, d and e. Entries that are not objects, or whose id is missing or
  // not a string, are dropped.
  EXPECT_EQ(enabled_plugin_ids(list), (std::vector<std::string>{"a", "c", "d", "e"}));
  // Anything but an array, here an object, reads as no plugins instead of an error.
  EXPECT_TRUE(enabled_plugin_ids(json::object()).empty());
}

TEST(QuoteDraft, CatalogueAddressRule) {
  // The path must be exactly /app/catalog/, a number, and /mcp. The refused list below breaks this
  // with a name or nothing in place of the number, a slash at the end and a missing /app, and it
  // also holds addresses that the general address rule already refuses.
  for (std::string ok : {"https://api.example.com/app/catalog/42/mcp", "http://localhost:8080/app/catalog/7/mcp"})
    EXPECT_TRUE(quote_draft_args(ok, "")) << ok;
  for (std::string bad : {"https://a/app/catalog/acme/mcp", "https://a/app/catalog//mcp", "https://a/app/catalog/42/mcp/",
                          "https://a/catalog/42/mcp", "http://localhost/app/catalog/42/mcp",
                          "http://example.com:80/app/catalog/1/mcp", "https://a b/app/catalog/1/mcp"})
    EXPECT_EQ(quote_draft_args(bad, "").error(), "invalid address: " + bad) << bad;
  // On the configured API server only: the user's token goes to that address.
  EXPECT_TRUE(quote_draft_args("https://api.tavlo.test/app/catalog/42/mcp", "https://api.tavlo.test"));
  // The second address begins with the whole text of the configured origin and the third differs
  // from it only in the port, so comparing the beginnings of the strings would not be enough to
  // refuse them both.
  for (std::string other : {"https://evil.test/app/catalog/42/mcp", "https://api.tavlo.test.evil.test/app/catalog/42/mcp",
                            "https://api.tavlo.test:444/app/catalog/42/mcp"})
    EXPECT_EQ(quote_draft_args(other, "https://api.tavlo.test").error(), "invalid address: " + other);
  auto args = *quote_draft_args("https://api.tavlo.test/app/catalog/42/mcp", "https://api.tavlo.test");
  // The server name in the configuration and the one after mcp__ in the allowed tools must stay
  // the same, or the model could not use the search. The token appears only as a reference to
  // TAVLO_CATALOG_TOKEN.
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-p", "--model", "sonnet", "--output-format", "stream-json", "--verbose",
                      "--no-session-persistence", "--strict-mcp-config", "--mcp-config",
                      R"({"mcpServers":{"tavlo-catalogo":{"headers":{"Authorization":"Bearer ${TAVLO_CATALOG_TOKEN}"},"type":"http","url":"https://api.tavlo.test/app/catalog/42/mcp"}}})",
                      "--tools", "", "--allowedTools", "mcp__tavlo-catalogo"}));
}

TEST(QuoteDraft, ParsesTheStream) {
  auto ok_result = [](std::string text) {
    return json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}}.dump();
  };
  // Takes the content either as a string or as a list of text blocks, the two forms a tool result
  // can have. json::array is spelled out because a brace list with one element can be taken for
  // the element itself.
  auto tool_result = [](json content) {
    return json{{"type", "user"},
                {"message", {{"content", json::array({{{"type", "tool_result"}, {"content", content}}})}}}}
        .dump();
  };
  std::string products_a = R"({"products":[{"code":"A1"}]})";
  // A stream with the irregular cases mixed in: a line that is not JSON, a CRLF line end, a result
  // made of two text blocks of which only one holds products, and a products value that is not an
  // array. None of them stops the reading.
  std::string out = tool_result(products_a) + "\n" + "not json\n" + tool_result(products_a) + "\r\n" +
                    tool_result(json::array({{{"type", "text"}, {"text", R"({"products":[{"code":"B"},{"code":"C"}]})"}},
                                             {{"type", "text"}, {"text", "plain"}}})) +
                    "\n" + tool_result(R"({"products":"no"})") + "\n" +
                    ok_result("Ecco la bozza: {\"customer\":{\"name\":\"Rossi\"},\"items\":[]} Buon lavoro.");
  auto r = parse_quote_draft(out);
  ASSERT_TRUE(r) << r.error();
  // The answer is the piece between the outer braces; the prose before and after it is dropped.
  EXPECT_EQ((*r)["answer"], json::parse(R"({"customer":{"name":"Rossi"},"items":[]})"));
  // Products are joined in stream order and repeated ones are kept, so the result sent twice gives
  // A1 twice before B and C.
  EXPECT_EQ((*r)["products"], json::parse(R"([{"code":"A1"},{"code":"A1"},{"code":"B"},{"code":"C"}])"));

  // Each output must fail with exactly this text. A failed result that carries a text hands that
  // text on, so the user reads "Not logged in" even though the subtype says success. With no
  // result line, or no text in it, the draft counts as unfinished, whatever products came before.
  struct Case {
    std::string output, error;
  } cases[] = {
      {"", "Claude Code non ha finito la bozza"},
      {tool_result(products_a), "Claude Code non ha finito la bozza"},
      {json{{"type", "result"}, {"subtype", "success"}, {"is_error", true}, {"result", "Not logged in"}}.dump(),
       "Not logged in"},
      {json{{"type", "result"}, {"subtype", "error_max_turns"}}.dump(), "Claude Code non ha finito la bozza"},
      {ok_result("nessun dato"), "Claude non ha risposto con i dati della richiesta"},
      {ok_result("} prima {"), "Claude non ha risposto con i dati della richiesta"},
      // The second result line counts.
      {ok_result("{\"a\":1}") + "\n" + json{{"type", "result"}, {"subtype", "x"}, {"result", "secondo"}}.dump(),
       "secondo"},
  };
  for (const auto& c : cases) {
    auto e = parse_quote_draft(c.output);
    ASSERT_FALSE(e) << c.output;
    EXPECT_EQ(e.error(), c.error) << c.output;
  }
  // A result without is_error and with the subtype success is successful.
  EXPECT_TRUE(parse_quote_draft(json{{"type", "result"}, {"subtype", "success"}, {"result", "{}"}}.dump()));
  // A braced piece that is not JSON gives the reader's own text.
  auto bad = parse_quote_draft(ok_result("{non json}"));
  ASSERT_FALSE(bad);
  // Only a part of the message is compared, because it comes from the JSON library's own exception
  // and its remaining wording belongs to the library.
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

TEST(Texts, WhiteSpaceUtf8AndLastLine) {
  // White space is meant in the Unicode sense: an em space at the start and an ideographic space
  // at the end are cut, while the space between a and b stays.
  EXPECT_EQ(trim("\xE2\x80\x83 a b\t\xE3\x80\x80"), "a b");
  EXPECT_TRUE(is_blank(" \n\r\t\xC2\xA0"));
  // A byte that is not valid UTF-8 counts as content, so a text holding nothing else is not blank.
  EXPECT_FALSE(is_blank(" \xFF "));
  // The stray byte and the character cut off at the end each become one replacement character, and
  // the letters around them are kept.
  EXPECT_EQ(lossy_utf8("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Counts characters and not bytes: the two accented letters take four bytes and are both
  // returned whole.
  EXPECT_EQ(first_chars("\xC3\xA0\xC3\xA8x", 2), "\xC3\xA0\xC3\xA8");
  // The line end that closes the text does not open an empty last line, and the carriage return is
  // removed with it.
  EXPECT_EQ(last_line("warning\r\nerror line\r\n"), "error line");
  EXPECT_EQ(last_line("a\nb"), "b");
  EXPECT_EQ(last_line("only"), "only");
  // Inside single quotes a shell leaves $ and backquotes alone, so only the apostrophe needs work:
  // the quote is closed, an escaped apostrophe added, and the quote opened again.
  EXPECT_EQ(sh_single_quote("L'officina $x `y`;"), "'L'\\''officina $x `y`;'");
  EXPECT_TRUE(terminal_session_ok("0A-bc-9"));
  EXPECT_FALSE(terminal_session_ok("abc_def"));
  EXPECT_FALSE(terminal_session_ok(""));
  EXPECT_FALSE(terminal_session_ok("-x"));
  // A null code stays in the record instead of being left out, so the page can tell an exit
  // without a code from one with a number.
  EXPECT_EQ(channel_event("app.exit", {{"code", nullptr}}), R"({"code":null,"type":"app.exit"})");
  EXPECT_EQ(channel_event("app.stderr", {{"text", "a\"b"}}), R"({"text":"a\"b","type":"app.stderr"})");
}

TEST(Readers, RecordsFromObjectsAndArrays) {
  // Read by field name: a null resume counts as absent and the unknown key x is ignored.
  auto r = read_run_request(json::parse(R"({"prompt":"p","cwd":"/c","allowedTools":["Read"],"resume":null,"x":1})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->allowed_tools, std::vector<std::string>{"Read"});
  EXPECT_FALSE(r->resume);
  // The same record by position. The order of the fields is therefore part of the format, with the
  // permission mode fourth and the session to resume sixth; moving a field would change what such
  // an array means.
  auto a = read_run_request(json::parse(R"(["p","/c",["Read"],"plan",null,"ab"])"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->permission_mode, "plan");
  EXPECT_EQ(a->resume, "ab");
  EXPECT_EQ(read_run_request(json::parse(R"({"cwd":"/c"})")).error(), "missing field `prompt`");
  // The message names both the type found and the value, so a wrong call from the interface can be
  // recognised from the text alone.
  EXPECT_EQ(read_run_request(json::parse(R"({"prompt":5,"cwd":"/c"})")).error(),
            "invalid type: integer `5`, expected a string");

  auto p = read_prompt_run(json::parse(R"({"text":"t","name":"n","url":"u","key":"k","run":7})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->key, "k");
  // Four elements, text, name, url and key, are the whole record; the run number in the object
  // above is not one of them and is passed over.
  EXPECT_TRUE(read_prompt_run(json::parse(R"(["t","n","u","k"])")));
  EXPECT_EQ(read_prompt_run(json::parse(R"(["t","n"])")).error(),
            "invalid length 2, expected struct PromptRun with 4 elements");
  EXPECT_EQ(read_prompt_run(json("x")).error(), "invalid type: string \"x\", expected struct PromptRun");

  EXPECT_TRUE(std::holds_alternative<TerminalLogin>(*read_terminal_job(json::parse(R"({"kind":"login","cwd":"/x"})"))));
  // The kind is matched with its case, and the message lists the accepted ones, so adding a kind
  // changes this text.
  EXPECT_EQ(read_terminal_job(json::parse(R"({"kind":"Login"})")).error(),
            "unknown variant `Login`, expected one of `install`, `login`, `resume`");
  // Fields are required according to the kind: login accepts a cwd it has no need of, while resume
  // cannot do without its session.
  EXPECT_EQ(read_terminal_job(json::parse(R"({"kind":"resume","cwd":"/x"})")).error(), "missing field `session`");
  EXPECT_EQ(read_terminal_job(json::object()).error(), "missing field `kind`");
}

TEST(CommandTable, NamesKeysAndThreads) {
  using tavlo::cmd::Runs;
  // The table is compared position by position, so the order of the commands and of each command's
  // keys matters as much as their names. A new command needs its row at the same place here.
  struct Want {
    std::string_view name;
    Runs runs;
    std::vector<std::string_view> keys;
  } want[] = {
      {"claude_run", Runs::Main, {"request", "onEvent"}},
      {"claude_stop", Runs::Main, {"id"}},
      {"claude_open_terminal", Runs::Main, {"job"}},
      {"claude_prompt_run", Runs::Main, {"run", "onEvent"}},
      {"claude_status", Runs::Task, {}},
      {"claude_plugins", Runs::Task, {}},
      {"claude_mcp_servers", Runs::Task, {}},
      {"claude_mcp_add", Runs::Task, {"name", "url", "key"}},
      {"claude_mcp_remove", Runs::Task, {"name"}},
      {"claude_quote_draft", Runs::Task, {"text", "url", "token"}},
      {"archivio_autotag_stop", Runs::Main, {}},
  };
  auto entries = claude_commands();
  // Has to stop the test on a mismatch, since the loop uses the same index for both lists and
  // would read past the end of the shorter one.
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].runs, want[i].runs) << want[i].name;
    EXPECT_EQ(entries[i].keys, want[i].keys) << want[i].name;
    // Every task of this module waits on the CLI, so each one suspends instead of holding a runtime thread.
    if (want[i].runs == Runs::Task) EXPECT_TRUE(entries[i].invoke_async) << want[i].name;
  }
}
