/*
 * Turns JSON requests into runs of the CLI, and the CLI's output into replies. The readers convert
 * a JSON value into a typed request or a text naming the first fault; the handlers then check the
 * values, build the argument list and hand it to the functions that run the process. Streamed runs
 * answer with a number that claude_stop takes. Queries about the installation turn failures into
 * empty or negative replies, while the commands that change servers or draft a quote return the
 * error text. The table at the end binds command names to the handlers.
 */
#include "claude/commands.hpp"

#include <chrono>

#include <fmt/format.h>

#include "claude/cli.hpp"
#include "claude/rules.hpp"
#include "claude/runs.hpp"
#include "claude/text.hpp"
#include "preview/site_folder.hpp"

namespace tavlo::claude {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How a JSON value is described in a reading error.
std::string describe(const json& v) {
  // Scalars are shown with their value, containers only by kind: 5 becomes "integer `5`", the
  // string ab becomes "string "ab"" with its JSON quotes, and [1,2] is just "sequence".
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return v.type_name();
  }
}

// Nothing is converted: the number 5 is refused with "invalid type: integer `5`, expected a
// string", not read as "5".
std::expected<std::string, std::string> string_field(const json& v, std::string_view) {
  if (!v.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", describe(v)));
  return v.get<std::string>();
}

// The two layers answer different questions: the outer one tells whether the value had a usable
// type, the inner one whether there was a value. A missing field and an explicit null both give no
// value, but an empty string is kept as a value, which the handlers judge later.
std::expected<std::optional<std::string>, std::string> optional_string(const json* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto s = string_field(*v, "");
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

// The fields of a record read from an object by name or from an array by position.
struct Fields {
  // Only a reference is kept, so the JSON value must outlive this object and the pointers that get
  // returns.
  const json& v;
  // The order matters: names[i] is the key in an object, and i is the position in an array.
  std::vector<std::string_view> names;
  // The value must be an object or an array, which the readers check before building Fields. A
  // null pointer means the field is absent; a field holding JSON null gives a valid pointer to
  // that null.
  const json* get(std::size_t i) const {
    if (v.is_object()) {
      auto it = v.find(names[i]);
      return it == v.end() ? nullptr : &*it;
    }
    return i < v.size() ? &v[i] : nullptr;
  }
};

// Absence and null lead to different errors: without the key the text is "missing field `cwd`",
// while {"cwd": null} gives "invalid type: null, expected a string".
std::expected<std::string, std::string> required_string(const Fields& f, std::size_t i) {
  const json* x = f.get(i);
  if (!x) return std::unexpected(fmt::format("missing field `{}`", f.names[i]));
  return string_field(*x, f.names[i]);
}

}  // namespace

// Checks the shape only; whether the folder, mode, session and tools are permitted is decided
// later in site_run_args. Reading stops at the first fault in field order, and unknown keys or
// array elements after the sixth are ignored.
std::expected<RunRequest, std::string> read_run_request(const json& v) {
  if (!v.is_object() && !v.is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected struct RunRequest", describe(v)));
  // Two is the number of required fields, not of all fields: ["hi", "/site"] is accepted and
  // leaves the other four absent, while ["hi"] is refused with "invalid length 1".
  if (v.is_array() && v.size() < 2)
    return std::unexpected(fmt::format("invalid length {}, expected struct RunRequest with 6 elements", v.size()));
  Fields f{v, {"prompt", "cwd", "allowedTools", "permissionMode", "appendSystemPrompt", "resume"}};
  RunRequest r;
  auto prompt = required_string(f, 0);
  if (!prompt) return std::unexpected(prompt.error());
  auto cwd = required_string(f, 1);
  if (!cwd) return std::unexpected(cwd.error());
  r.prompt = std::move(*prompt);
  r.cwd = std::move(*cwd);
  // A missing list, null and [] all leave allowed_tools empty, and site_run_args then adds no tool
  // argument. One element that is not a string refuses the whole request.
  if (const json* tools = f.get(2); tools && !tools->is_null()) {
    if (!tools->is_array())
      return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(*tools)));
    for (const auto& t : *tools) {
      auto s = string_field(t, "allowedTools");
      if (!s) return std::unexpected(s.error());
      r.allowed_tools.push_back(std::move(*s));
    }
  }
  auto mode = optional_string(f.get(3));
  if (!mode) return std::unexpected(mode.error());
  auto append = optional_string(f.get(4));
  if (!append) return std::unexpected(append.error());
  auto resume = optional_string(f.get(5));
  if (!resume) return std::unexpected(resume.error());
  r.permission_mode = std::move(*mode);
  r.append_system_prompt = std::move(*append);
  r.resume = std::move(*resume);
  return r;
}

std::expected<PromptRun, std::string> read_prompt_run(const json& v) {
  if (!v.is_object() && !v.is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected struct PromptRun", describe(v)));
  // All four fields are required here, so a shorter array can be refused before any element is
  // read.
  if (v.is_array() && v.size() < 4)
    return std::unexpected(fmt::format("invalid length {}, expected struct PromptRun with 4 elements", v.size()));
  Fields f{v, {"text", "name", "url", "key"}};
  std::string out[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto s = required_string(f, i);
    if (!s) return std::unexpected(s.error());
    out[i] = std::move(*s);
  }
  // The values are tied to the members by position alone, and all are strings, so reordering the
  // names above would swap them without a compile error.
  return PromptRun{std::move(out[0]), std::move(out[1]), std::move(out[2]), std::move(out[3])};
}

// The "kind" value selects the variant, and the fields that variant does not use are ignored.
// Unlike the two readers above, this one accepts no array, because the kind is found by name.
std::expected<TerminalJob, std::string> read_terminal_job(const json& v) {
  if (!v.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected internally tagged enum TerminalJob", describe(v)));
  auto kind = v.find("kind");
  if (kind == v.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string())
    return std::unexpected(fmt::format("invalid type: {}, expected variant identifier", describe(*kind)));
  const auto& k = kind->get_ref<const std::string&>();
  if (k == "install") return TerminalJob{TerminalInstall{}};
  if (k == "login") return TerminalJob{TerminalLogin{}};
  if (k == "resume") {
    Fields f{v, {"cwd", "session"}};
    auto cwd = required_string(f, 0);
    if (!cwd) return std::unexpected(cwd.error());
    auto session = required_string(f, 1);
    if (!session) return std::unexpected(session.error());
    return TerminalJob{TerminalResume{std::move(*cwd), std::move(*session)}};
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of `install`, `login`, `resume`", k));
}

// ---- streamed runs ----------------------------------------------------------------------------------

namespace {
// The arguments of a site run after the checks, or the refusal.
struct SiteRunStart {
  std::vector<std::string> args;
  std::filesystem::path folder;
};

// Everything is checked before anything starts, and the first refusal ends the run. The working
// folder is the one resolve_site_folder returns, not the text in the request. The prompt is
// checked here but left out of the arguments; claude_run passes it on separately.
std::expected<SiteRunStart, std::string> site_run_args(cmd::Call& call, const RunRequest& request) {
  auto site = preview::resolve_site_folder(call.app, request.cwd);
  if (!site) return std::unexpected(site.error());
  if (is_blank(request.prompt)) return std::unexpected(std::string("the prompt is empty"));
  // In print mode (-p) the CLI accepts stream-json output only together with --verbose.
  std::vector<std::string> args = {"-p", "--output-format", "stream-json", "--verbose"};
  if (request.resume) {
    // The id comes from the request and becomes an argument of its own, so its form is checked
    // before it is added.
    if (!run_session_id_ok(*request.resume))
      return std::unexpected(fmt::format("invalid session id: {}", *request.resume));
    args.push_back("--resume");
    args.push_back(*request.resume);
  }
  if (request.permission_mode) {
    if (!permission_mode_allowed(*request.permission_mode))
      return std::unexpected(fmt::format("permission mode not allowed: {}", *request.permission_mode));
    args.push_back("--permission-mode");
    args.push_back(*request.permission_mode);
  }
  if (request.append_system_prompt) {
    // A blank addition is refused, not dropped; to run without one, the caller leaves the field
    // out or sends null.
    if (is_blank(*request.append_system_prompt))
      return std::unexpected(std::string("the system prompt addition is empty"));
    args.push_back("--append-system-prompt");
    args.push_back(*request.append_system_prompt);
  }
  // The flag takes several values, one argument per tool: Read and Edit give "--allowedTools Read
  // Edit". It stands last, so no other argument can be taken for a tool name.
  if (!request.allowed_tools.empty()) {
    args.push_back("--allowedTools");
    for (const auto& tool : request.allowed_tools) {
      // The verdict depends on the folder as well as the tool, through outside_projects, so the
      // site must be resolved first. A single refused tool refuses the run.
      if (!tool_allowed(tool, site->outside_projects))
        return std::unexpected(fmt::format("strumento non permesso: {}", tool));
      args.push_back(tool);
    }
  }
  return SiteRunStart{std::move(args), site->folder};
}
}  // namespace

boost::asio::awaitable<std::expected<std::uint32_t, std::string>> claude_run(cmd::Call& call, RunRequest request,
                                                                             shell::Channel on_event) {
  // The checks finish before the co_await below, so the reference to the call is not used after
  // the command suspends.
  auto start = site_run_args(call, request);
  if (!start) co_return std::unexpected(start.error());
  co_return co_await async_start_claude_stream(std::move(start->args), std::move(start->folder),
                                               std::move(request.prompt), {}, std::move(on_event));
}

std::expected<void, std::string> claude_stop(cmd::Call&, std::uint32_t id) { return stop_claude_run(id); }

boost::asio::awaitable<std::expected<std::uint32_t, std::string>> claude_prompt_run(cmd::Call&, PromptRun run,
                                                                                    shell::Channel on_event) {
  if (is_blank(run.text)) co_return std::unexpected(std::string("the prompt is empty"));
  // Called only for its checks: the arguments it builds are dropped, and the run uses those of
  // prompt_run_args. Name, url and key thus meet the same rules as in claude_mcp_add.
  if (auto checked = mcp_add_args(run.name, run.url, run.key); !checked) co_return std::unexpected(checked.error());
  auto args = prompt_run_args(run.name, run.url);
  auto folder = private_scratch_folder("tavlo-prompt-runs");
  if (!folder) co_return std::unexpected(folder.error());
  // The key travels in the environment. prompt_run_args receives only the name and the url, so the
  // key does not appear on the command line, where other processes could read it.
  EnvPairs env = {{"TAVLO_MCP_KEY", run.key}};
  co_return co_await async_start_claude_stream(std::move(args), std::move(*folder), std::move(run.text),
                                               std::move(env), std::move(on_event));
}

// ---- status, MCP servers and plugins ----------------------------------------------------------------

// Each CLI call below suspends the command while the CLI works: a CLI that never answers holds no thread
// until its deadline.

namespace {
using ordered = nlohmann::ordered_json;

// The first line of the version output, trimmed; null when empty.
json version_of(const std::string& out) {
  // Without a line break, find returns npos and the whole text is the first line. "abc\r\nnote"
  // gives "abc"; output that begins with a line break gives null, even if text follows.
  std::string_view first(out);
  first = first.substr(0, first.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  auto t = trim(first);
  if (t.empty()) return nullptr;
  return std::string(t);
}

// The CLI's path; a search that fails (a folder that cannot be read) counts as no CLI installed.
std::optional<std::filesystem::path> installed_cli() {
  try {
    return find_claude_cli();
  } catch (...) {
    return std::nullopt;
  }
}

bool logged_in_of(const std::string& out) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which is no object
  // and so counts as logged out. The same holds for a missing key and for the string "true": only
  // a JSON true counts.
  auto parsed = json::parse(out, nullptr, false);
  if (!parsed.is_object()) return false;
  auto it = parsed.find("loggedIn");
  return it != parsed.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

// The two CLI runs follow one another, so their deadlines add up to about 30 seconds. Once the CLI
// is found, a failed version run gives a null version and a failed login query gives loggedIn
// false; neither turns installed to false.
boost::asio::awaitable<std::expected<ordered, std::string>> claude_status(cmd::Call&) {
  auto cli = installed_cli();
  if (!cli) co_return ordered{{"installed", false}};
  auto v = claude_command(*cli);
  v.args = {"--version"};
  auto version_out = co_await async_run_cli_stdout(std::move(v), 15s);
  auto a = claude_command(*cli);
  a.args = {"auth", "status", "--json"};
  auto auth_out = co_await async_run_cli_stdout(std::move(a), 15s);
  try {
    json version = version_out ? version_of(*version_out) : json(nullptr);
    bool logged_in = auth_out && logged_in_of(*auth_out);
    co_return ordered{{"installed", true}, {"version", version}, {"loggedIn", logged_in}};
  } catch (...) {
  }
  co_return ordered{{"installed", false}};
}

// No CLI, a failed run and unreadable entries all give an empty array, so the caller cannot tell
// them from a list without servers.
boost::asio::awaitable<std::expected<ordered, std::string>> claude_mcp_servers(cmd::Call&) {
  auto cli = installed_cli();
  if (!cli) co_return ordered::array();
  auto o = claude_command(*cli);
  o.args = {"mcp", "list"};
  auto out = co_await async_run_cli_stdout(std::move(o), 60s);
  if (!out) co_return ordered::array();
  ordered list = ordered::array();
  try {
    // Each entry's keys in their order: name, url, connected.
    for (const auto& e : parse_mcp_list(*out))
      list.push_back(ordered{{"name", e.at("name").get<std::string>()},
                             {"url", e.at("url").get<std::string>()},
                             {"connected", e.at("connected").get<bool>()}});
  } catch (...) {
    // The list is all or nothing: at and get throw on a missing key or a wrong type, and the
    // entries already added are dropped with the bad one.
    list = ordered::array();
  }
  co_return list;
}

boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> claude_plugins(cmd::Call&) {
  auto cli = installed_cli();
  if (!cli) co_return std::vector<std::string>{};
  auto o = claude_command(*cli);
  o.args = {"plugin", "list", "--json"};
  auto out = co_await async_run_cli_stdout(std::move(o), 15s);
  if (!out) co_return std::vector<std::string>{};
  std::vector<std::string> ids;
  try {
    // Output that is not JSON reaches enabled_plugin_ids as a discarded value, not as an exception
    // from the parser.
    ids = enabled_plugin_ids(json::parse(*out, nullptr, false));
  } catch (...) {
    ids.clear();
  }
  co_return ids;
}

boost::asio::awaitable<std::expected<void, std::string>> claude_mcp_add(cmd::Call&, std::string name, std::string url,
                                                                       std::string key) {
  // This comes before the removal below, so a refused name, url or key leaves an existing server
  // of that name as it is.
  auto args = mcp_add_args(name, url, key);
  if (!args) co_return std::unexpected(args.error());
  auto cli = find_claude_cli();
  if (!cli) co_return std::unexpected(std::string(kNotInstalled));
  // Adding replaces: a server of that name goes first, whatever the outcome.
  auto remove = claude_command(*cli);
  // Only the user scope is touched; a server of the same name registered in another scope stays.
  remove.args = {"mcp", "remove", "--scope", "user", name};
  (void)co_await async_run_cli_stdout(std::move(remove), 15s);
  auto add = claude_command(*cli);
  add.args = *args;
  auto r = co_await async_run_cli_checked(std::move(add), 30s, mcp_add_input(url, key));
  // Failure has two levels: no result at all, when the run itself failed, and a result whose first
  // member is false, when the CLI ran but reported failure. Only the second carries the CLI's own
  // text in r->second.
  if (!r) co_return std::unexpected(short_failure_text(r.error()));
  if (r->first) co_return std::expected<void, std::string>{};
  std::string error(trim(r->second));
  // A CLI that fails without a word still yields a readable message in place of an empty one.
  if (error.empty()) co_return std::unexpected(std::string("Claude Code non ha aggiunto il server MCP"));
  co_return std::unexpected(error);
}

boost::asio::awaitable<std::expected<void, std::string>> claude_mcp_remove(cmd::Call&, std::string name) {
  // The result is inverted compared with the readers: a value here is the text of the refusal, and
  // none means the name is acceptable.
  if (auto e = check_server_name(name)) co_return std::unexpected(*e);
  auto cli = find_claude_cli();
  if (!cli) co_return std::unexpected(std::string(kNotInstalled));
  auto o = claude_command(*cli);
  o.args = {"mcp", "remove", "--scope", "user", name};
  // A server that Claude Code does not know is removed already; any other failure keeps it, and the caller
  // then keeps its key valid too.
  auto r = co_await async_run_cli_checked(std::move(o), 15s);
  if (!r) co_return std::unexpected(short_failure_text(r.error()));
  // This relies on the CLI's English wording; if that text changed, removing an unknown server
  // would be reported as a failure.
  if (r->first || r->second.find("No MCP server named") != std::string::npos)
    co_return std::expected<void, std::string>{};
  std::string error(trim(r->second));
  if (error.empty()) co_return std::unexpected(std::string("Claude Code non ha tolto il server MCP"));
  co_return std::unexpected(error);
}

// ---- quote drafts -----------------------------------------------------------------------------------

// The draft's CLI run suspends the command while the CLI works: no thread is held for its four minutes.
boost::asio::awaitable<std::expected<json, std::string>> claude_quote_draft(cmd::Call&, std::string text,
                                                                            std::string url, std::string token) {
  // A view into text, which the coroutine keeps as its own parameter, so it stays valid until the
  // prompt has been built.
  std::string_view request = trim(text);
  if (request.empty()) co_return std::unexpected(std::string("Serve il testo della richiesta."));
  // A malformed token gets the same answer as a missing one, and no CLI run is started for it.
  if (token.empty() || has_space_or_control(token))
    co_return std::unexpected(std::string("Accesso scaduto: esci e rientra nell'app."));
  auto args = quote_draft_args(url, settings().api_origin);
  if (!args) co_return std::unexpected(args.error());
  // Trimming came first, so leading blanks do not use up the limit. The instruction is not
  // counted: a request of 9000 characters keeps its first 8000, with the instruction in front.
  std::string prompt = std::string(kQuoteInstruction) + std::string(first_chars(request, 8000));
  auto folder = private_scratch_folder("tavlo-quotes");
  if (!folder) co_return std::unexpected(folder.error());
  // The token goes through the environment, as the key of a prompt run does; quote_draft_args is
  // given only the url and the permitted origin.
  EnvPairs env{{"TAVLO_CATALOG_TOKEN", token}};
  // No run number comes back, so claude_stop has nothing to name this run by;
  // archivio_autotag_stop is the command that ends it early.
  auto out = co_await async_run_claude_timed(std::move(*args), *folder, std::move(prompt), std::move(env), 240s);
  if (!out) co_return std::unexpected(out.error());
  co_return parse_quote_draft(*out);
}

// Stops every deadline run, a running quote draft as well as an auto-tagging; needs no Archivio.
std::expected<void, std::string> archivio_autotag_stop(cmd::Call&) {
  // The reply is success whether or not a run was under way, so the command can be repeated.
  stop_timed_runs();
  return {};
}

// ---- the table --------------------------------------------------------------------------------------

std::vector<cmd::CommandEntry> claude_commands() {
  using cmd::Runs;
  using cmd::command;
  // The names in braces stand for the handler's parameters after the call, in the same order, so a
  // changed signature needs its list changed too. The entries marked Main start or stop work or
  // open a terminal; those marked Task wait for the CLI's answer before they reply.
  return {
      cmd::async_command("claude_run", Runs::Main, {"request", "onEvent"}, &claude_run, "claude"),
      command("claude_stop", Runs::Main, {"id"}, &claude_stop, "claude"),
      command("claude_open_terminal", Runs::Main, {"job"}, &claude_open_terminal, "claude"),
      cmd::async_command("claude_prompt_run", Runs::Main, {"run", "onEvent"}, &claude_prompt_run, "claude"),
      cmd::async_command("claude_status", Runs::Task, {}, &claude_status, "claude"),
      cmd::async_command("claude_plugins", Runs::Task, {}, &claude_plugins, "claude"),
      cmd::async_command("claude_mcp_servers", Runs::Task, {}, &claude_mcp_servers, "claude"),
      cmd::async_command("claude_mcp_add", Runs::Task, {"name", "url", "key"}, &claude_mcp_add, "claude"),
      cmd::async_command("claude_mcp_remove", Runs::Task, {"name"}, &claude_mcp_remove, "claude"),
      cmd::async_command("claude_quote_draft", Runs::Task, {"text", "url", "token"}, &claude_quote_draft, "claude"),
      command("archivio_autotag_stop", Runs::Main, {}, &archivio_autotag_stop, "claude"),
  };
}

// stop_all_claude_runs is handed over as a pointer and is not called here.
cmd::Module claude_module() { return {"claude", claude_commands(), &stop_all_claude_runs}; }

}  // namespace tavlo::claude
