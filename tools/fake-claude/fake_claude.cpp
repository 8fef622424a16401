// A stand-in for the Claude Code CLI: accepts exactly the argument shapes the application sends, records each
// call next to itself, and plays the outputs its script asks for.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// A call first sorts its arguments into a named shape, and arguments that fit no shape end the
// process before anything is recorded. It then loads claude.script.json from the folder the
// program was started from, and either runs the list of actions found there for that shape or
// gives a built-in reply. Nothing is kept in memory between calls: the call log and the list of
// MCP servers are files in that same folder. Standard input is read at most once up front, and a
// script that handles it by its own step also moves the log record to that step.
extern char** environ;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A name without a slash was found through PATH, so the same search is repeated here: the first
// folder holding an executable of that name wins, and empty entries are skipped. Script, log and
// server list are all looked up in the folder returned.
fs::path self_dir(const char* argv0) {
  std::string a = argv0;
  if (a.find('/') != std::string::npos) return fs::absolute(fs::path(a)).parent_path();
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    if (::access((fs::path(dir) / a).c_str(), X_OK) == 0) return fs::path(dir);
  }
  return fs::current_path();
}

// Loops because one write may take only part of the data, and retries when a signal interrupts it.
// Any other error drops the rest silently. There is no buffer, so output is visible at once and
// survives _Exit.
void write_fd(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Takes two digits per byte, so "e280a6" gives three bytes; a last odd digit is ignored. This lets
// a script emit bytes that a JSON string cannot hold.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Blocks until the writer closes its end. A read error other than an interruption counts as the
// end of input, and what came before it is returned.
std::string read_all_stdin() {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// The result is JSON text with its quotes, not the bare string, so callers parse it back to get a
// value.
std::string lossy(const std::string& s) {
  // Records are JSON; bytes that are not UTF-8 become U+FFFD there.
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

[[noreturn]] void fail(int code, const std::string& why, const std::vector<std::string>& args) {
  json a = args;
  std::string msg = "fake-claude: " + why + ": " + a.dump() + "\n";
  write_fd(2, msg);
  std::_Exit(code);
}

bool bearer_reference(const std::string& v) {
  // "Bearer ${NAME}" and nothing else: the key itself never stands in an argument.
  if (!v.starts_with("Bearer ${") || v.back() != '}') return false;
  // The prefix is 9 characters and the closing brace 1, hence the 10. "Bearer ${TOKEN}" has 15
  // characters, so 5 are taken from position 9: "TOKEN". "Bearer ${}" gives an empty name and is
  // refused below.
  std::string name = v.substr(9, v.size() - 10);
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The order of the tests matters: exact shapes come first, then the fixed -p shapes, and last the
// loop that accepts -p options in any order. Each return value is also the key looked up in the
// script and the "shape" field of the log.
std::string classify(const std::vector<std::string>& a) {
  auto eq = [&](std::initializer_list<const char*> want) {
    if (a.size() != want.size()) return false;
    std::size_t i = 0;
    for (const char* w : want)
      if (a[i++] != w) return false;
    return true;
  };
  if (a.empty()) return "login";
  if (eq({"--version"})) return "version";
  if (eq({"auth", "status", "--json"})) return "auth";
  if (eq({"mcp", "list"})) return "mcp-list";
  if (eq({"plugin", "list", "--json"})) return "plugin-list";
  if (a.size() == 2 && a[0] == "--resume") return "resume";
  if (a.size() == 5 && a[0] == "mcp" && a[1] == "remove" && a[2] == "--scope" && a[3] == "user") return "mcp-remove";
  // The server's JSON, key and all, comes on standard input; a key on the command line fails loudly.
  if (a.size() == 6 && a[0] == "mcp" && a[1] == "add-json" && a[2] == "--scope" && a[3] == "user" && a[5] == "-")
    return "mcp-add";
  // The accepted add-json form has already returned above, so whatever add form is left here
  // carries its data as arguments.
  if (a.size() >= 2 && a[0] == "mcp" && (a[1] == "add" || a[1] == "add-json")) fail(95, "a key on the command line", a);
  // The Archivio chat: sixteen arguments, one stdio server whose environment holds only references.
  if (a.size() == 16 && a[0] == "-p" && a[1] == "--output-format" && a[2] == "stream-json" && a[3] == "--verbose" &&
      a[4] == "--no-session-persistence" && a[5] == "--strict-mcp-config" && a[6] == "--mcp-config" &&
      a[8] == "--append-system-prompt" && a[10] == "--model" && a[12] == "--tools" && a[13].empty() &&
      a[14] == "--allowedTools" && a[15] == "mcp__archivio") {
    auto cfg = json::parse(a[7], nullptr, false);
    if (cfg.is_discarded() || !cfg.contains("mcpServers") || cfg["mcpServers"].size() != 1 ||
        !cfg["mcpServers"].contains("archivio"))
      fail(96, "bad --mcp-config", a);
    // A server without "env" yields an empty object and passes. Each value must be a bare
    // "${NAME}"; putting "Bearer " in front lets the header check be reused for it.
    const json env = cfg["mcpServers"]["archivio"].value("env", json::object());
    for (auto& [name, value] : env.items())
      if (!value.is_string() || !bearer_reference("Bearer " + value.get<std::string>())) fail(96, "an environment value that holds a secret", a);
    return "archivio-chat";
  }
  // Auto-tagging: the model haiku, a JSON result, no tools at all.
  if (eq({"-p", "--model", "haiku", "--output-format", "json", "--no-session-persistence", "--tools", ""})) return "autotag";
  if (a.size() >= 1 && a[0] == "-p") {
    // Exactly one server is allowed. A missing Authorization header reads as an empty string,
    // which is not a reference, so a server without the header is refused too.
    auto check_config = [&](const std::string& text) {
      auto cfg = json::parse(text, nullptr, false);
      if (cfg.is_discarded() || !cfg.contains("mcpServers") || cfg["mcpServers"].size() != 1)
        fail(96, "bad --mcp-config", a);
      for (auto& [name, server] : cfg["mcpServers"].items()) {
        auto auth = server.value("/headers/Authorization"_json_pointer, std::string());
        if (!bearer_reference(auth)) fail(96, "a header that holds a secret", a);
      }
    };
    // Must be tested before the general form below, which would refuse it because "--model" stands
    // where "--output-format" is required.
    if (a.size() == 14 && a[1] == "--model" && a[2] == "sonnet" && a[3] == "--output-format" &&
        a[4] == "stream-json" && a[5] == "--verbose" && a[6] == "--no-session-persistence" &&
        a[7] == "--strict-mcp-config" && a[8] == "--mcp-config" && a[10] == "--tools" && a[11].empty() &&
        a[12] == "--allowedTools" && a[13] == "mcp__tavlo-catalogo") {
      check_config(a[9]);
      return "quote";
    }
    if (a.size() < 4 || a[1] != "--output-format" || a[2] != "stream-json" || a[3] != "--verbose")
      fail(97, "unexpected arguments", a);
    bool prompt_run = false;
    // The first four arguments are already checked. Options that take a value step over it, so the
    // value is never judged as an option itself, even when it starts with dashes.
    for (std::size_t i = 4; i < a.size(); ++i) {
      const std::string& o = a[i];
      if (o == "--resume" || o == "--permission-mode" || o == "--append-system-prompt" || o == "--tools") {
        if (i + 1 >= a.size()) fail(97, "option without value", a);
        ++i;
      } else if (o == "--mcp-config") {
        if (i + 1 >= a.size()) fail(97, "option without value", a);
        check_config(a[++i]);
      } else if (o == "--no-session-persistence" || o == "--strict-mcp-config") {
        // Either flag alone turns the run into "prompt-run"; without both it is "stream". A flag
        // placed after --allowedTools has no such effect, since the loop has ended by then.
        prompt_run = true;
      } else if (o == "--allowedTools") {
        if (i + 1 >= a.size()) fail(97, "--allowedTools without tools", a);
        break;  // the tools run to the end
      } else {
        fail(97, "unexpected arguments", a);
      }
    }
    return prompt_run ? "prompt-run" : "stream";
  }
  fail(97, "unexpected arguments", a);
}

// Appends one JSON line per record. A null "stdin" means the input was not read, while an empty
// string means it was read and held nothing.
void record(const fs::path& dir, const std::string& shape, const std::vector<std::string>& args,
            const std::optional<std::string>& stdin_text) {
  json env = json::object();
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    // Only the first '=' separates, so "A=b=c" is recorded as A with the value "b=c".
    auto eq = entry.find('=');
    env[entry.substr(0, eq)] = json::parse(lossy(eq == std::string::npos ? "" : entry.substr(eq + 1)));
  }
  json rec = {{"shape", shape},
              {"argv", json::parse(json(args).dump(-1, ' ', false, json::error_handler_t::replace))},
              {"cwd", fs::current_path().string()},
              {"stdin", stdin_text ? json::parse(lossy(*stdin_text)) : json(nullptr)},
              {"env", env},
              {"pid", ::getpid()}};
  std::string line = rec.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // A reader polls the log while other calls are still recording: an append in place can be seen half
  // written (a long environment spans pages), so the log is rewritten whole beside itself and renamed over,
  // and a reader always opens either the old list or the new one. The lock orders concurrent calls.
  int lock = ::open((dir / "claude.calls.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The lock is a file of its own because the log is replaced by each rename: a lock on the log
  // would stay with the old file and not hold back the next caller. If it cannot be opened, the
  // call goes on unrecorded.
  if (lock < 0) return;
  ::flock(lock, LOCK_EX);
  std::string all;
  {
    // On the first call the log does not exist yet, and the failed stream simply yields an empty
    // text.
    std::ifstream in(dir / "claude.calls.jsonl", std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  all += line;
  // The temporary file sits in the same folder, so the rename stays within one file system and
  // replaces the log in a single step.
  auto tmp = dir / ("claude.calls.jsonl." + std::to_string(::getpid()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    write_fd(fd, all);
    ::close(fd);
    ::rename(tmp.c_str(), (dir / "claude.calls.jsonl").c_str());
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
}

// A missing, empty or malformed file gives the fallback instead of an exception.
json load_json(const fs::path& p, json fallback) {
  std::ifstream in(p);
  if (!in) return fallback;
  auto v = json::parse(in, nullptr, false);
  return v.is_discarded() ? fallback : v;
}

void save_json(const fs::path& p, const json& v) { std::ofstream(p) << v.dump(2); }

// Leaves a process behind that outlives this one, holding the inherited standard output and error
// open for up to 300 seconds. With setsid it also leaves the process group, so a signal sent to
// the group does not reach it.
void spawn_grandchild(const std::string& pids_file, bool detached) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (detached) ::setsid();
    // The exec keeps the shell's process id, so the number written to the file is the one fork
    // returned and also the id of the sleeping process.
    std::string cmd = "echo $$ >> '" + pids_file + "'; exec sleep 300";
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    // Reached only when the shell could not be started; _Exit keeps the child from running the
    // parent's exit handlers.
    std::_Exit(127);
  }
  // Wait until it has written its pid, so the test can look for it.
  for (int i = 0; i < 500; ++i) {
    // 500 tries of 5 ms give about 2.5 s at most, after which the call returns even if the id has
    // not appeared.
    std::ifstream in(pids_file);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    if (all.find(std::to_string(pid)) != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Used when the script has no action list for the shape; the return value is the exit code. The
// mcp shapes share claude.mcp.json, so a server added by one call is listed or removed by a later
// one.
int default_behaviour(const fs::path& dir, const std::string& shape, const std::vector<std::string>& args,
                      const std::optional<std::string>& input) {
  auto out = [](std::string_view s) { write_fd(1, s); };
  if (shape == "version") {
    out("9.9.9 (Claude Code)\n");
  } else if (shape == "auth") {
    out("{\n  \"loggedIn\": true,\n  \"authMethod\": \"claude.ai\"\n}\n");
  } else if (shape == "plugin-list") {
    out("[]\n");
  } else if (shape == "mcp-list" || shape == "mcp-add" || shape == "mcp-remove") {
    auto file = dir / "claude.mcp.json";
    json servers = load_json(file, json::object());
    if (shape == "mcp-list") {
      if (servers.empty()) {
        out("No MCP servers configured. Use `claude mcp add` to add a server.\n");
      } else {
        out("Checking MCP server health\xE2\x80\xA6\n\n");
        for (auto& [name, s] : servers.items())
          out(name + ": " + s["url"].get<std::string>() + " (HTTP) - \xE2\x9C\x94 Connected\n");
      }
    } else if (shape == "mcp-add") {
      // classify has fixed the argument count for this shape, so index 4 exists; the same holds
      // for removal below.
      const std::string& name = args[4];
      if (servers.contains(name)) {
        write_fd(2, "MCP server " + name + " already exists in user config\n");
        return 1;
      }
      // Absent input is parsed as an empty text, which is discarded and so ends in the "Invalid
      // JSON" reply.
      json server = json::parse(input.value_or(""), nullptr, false);
      if (!server.is_object() || server.value("type", "") != "http" || !server.contains("url")) {
        write_fd(2, "Invalid JSON\n");
        return 1;
      }
      servers[name] = {{"url", server["url"]}, {"header", server.value("headers", json::object()).value("Authorization", "")}};
      save_json(file, servers);
      out("Added http MCP server " + name + " to user config\n");
    } else {
      const std::string& name = args[4];
      if (!servers.contains(name)) {
        write_fd(2, "No MCP server named \"" + name + "\" in user scope\n");
        return 1;
      }
      servers.erase(name);
      save_json(file, servers);
      out("Removed MCP server " + name + " from user config\n");
    }
  } else if (shape == "autotag") {
    // The "result" field is a string that itself contains JSON, so a reader has to parse twice to
    // reach the tags.
    out(R"({"type":"result","subtype":"success","is_error":false,"result":"{\"tags\": [\"prova\"], \"summary\": \"Una prova.\"}"})" "\n");
  } else if (shape == "stream" || shape == "prompt-run" || shape == "quote" || shape == "archivio-chat") {
    (void)input;
    out(R"({"type":"system","subtype":"init","session_id":"0a1b-22","model":"fake-model","tools":[]})" "\n");
    out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"ok"}]}})" "\n");
    out(R"({"type":"result","subtype":"success","is_error":false,"result":"ok","num_turns":1,"total_cost_usd":0.001})" "\n");
  } else {
    // The shapes left for this branch are "login" and "resume".
    out("fake-claude " + shape + "\n");
  }
  return 0;
}

// Writes a file under the working folder, as the Write tool of a real run does; a path that leaves the
// folder (absolute, or with a ".." component) fails loudly.
void write_in_cwd(const std::string& rel, const std::string& text) {
  fs::path p(rel);
  bool escapes = p.is_absolute();
  // Whole components are compared, so a name such as "a..b" is allowed while "a/../b" is not.
  for (const auto& part : p) escapes = escapes || part == "..";
  if (escapes) std::exit(95);
  fs::path target = fs::current_path() / p;
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << text;
}

// Writes an answer into every note file of the review run that the prompt names (".tavlo/review/<run>/"),
// as a real run does when it is done; the folder is taken from the prompt, so a path there that leaves the
// working folder (absolute, or with a ".." component) or passes through a link fails loudly.
void answer_review(const std::string& prompt, const json& answer) {
  static constexpr std::string_view kMark = ".tavlo/review/";
  auto at = prompt.find(kMark);
  if (at == std::string::npos) std::exit(94);
  // The path begins after the last blank, quote or bracket before the mark and ends at the slash
  // closing the run name. In "see .tavlo/review/r1/n.json" this gives ".tavlo/review/r1"; a folder
  // written before the mark is kept as part of the path.
  auto start = prompt.find_last_of(" \t\n\"'`(", at);
  start = start == std::string::npos ? 0 : start + 1;
  auto end = prompt.find('/', at + kMark.size());
  if (end == std::string::npos) std::exit(94);
  fs::path rel(prompt.substr(start, end - start));
  // An empty run name or "." would name the review folder itself instead of a run inside it.
  bool escapes = rel.is_absolute() || rel.filename() == "." || rel.filename().empty();
  for (const auto& part : rel) escapes = escapes || part == "..";
  if (escapes) std::exit(95);
  fs::path folder = fs::current_path();
  for (const auto& part : rel) {
    // Each level is tested as it is added, since a link halfway along the path would not show in
    // the last component. symlink_status looks at the link itself, not its target.
    folder /= part;
    if (fs::is_symlink(fs::symlink_status(folder))) std::exit(95);
  }
  std::error_code ec;
  fs::directory_iterator files(folder, ec);
  if (ec) std::exit(94);
  for (const auto& entry : files) {
    const fs::path& file = entry.path();
    // is_regular_file follows links, so links need a test of their own.
    if (file.extension() != ".json" || !entry.is_regular_file() || entry.is_symlink()) continue;
    json note = load_json(file, json());
    if (!note.is_object() || !note.contains("id")) continue;
    // Only this field is set or replaced; the rest of the note is written back with it.
    note["answer"] = answer;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << note.dump(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path dir = self_dir(argv[0]);
  std::string shape = classify(args);
  bool reads_stdin = shape == "stream" || shape == "prompt-run" || shape == "quote" || shape == "archivio-chat" ||
                     shape == "autotag" || shape == "mcp-add";

  json script = load_json(dir / "claude.script.json", json::object());
  // A shape missing from the script gives null and so the built-in reply. A shape that is present
  // but has no "do" gives an empty list, which means no output and exit code 0.
  json actions = script.contains(shape) ? script[shape].value("do", json::array()) : json();
  bool explicit_read = false;
  if (actions.is_array())
    for (auto& a : actions) explicit_read = explicit_read || a.contains("read_stdin") || a.contains("close_stdin");

  std::optional<std::string> input;
  if (reads_stdin && !explicit_read) input = read_all_stdin();
  // Recording comes before any output, so whoever sees output from a call can already find it in
  // the log. With an explicit stdin step, the record waits for that step.
  if (!explicit_read) record(dir, shape, args, input);
  if (!actions.is_array()) return default_behaviour(dir, shape, args, input);

  int code = 0;
  // One action may hold several keys. They take effect in the order of the tests below, not as
  // written in the script: {"exit": 3, "out": "x"} prints x and then exits with 3.
  for (auto& a : actions) {
    if (a.contains("out")) write_fd(1, a["out"].get<std::string>());
    if (a.contains("err")) write_fd(2, a["err"].get<std::string>());
    if (a.contains("out_hex")) write_fd(1, unhex(a["out_hex"].get<std::string>()));
    if (a.contains("err_hex")) write_fd(2, unhex(a["err_hex"].get<std::string>()));
    if (a.contains("sleep")) std::this_thread::sleep_for(std::chrono::milliseconds(a["sleep"].get<int>()));
    if (a.contains("drained")) {
      // Until the reader has taken everything written to standard output so far (a pipe), at most 10 s:
      // what is written next comes in a read of its own.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // If standard output does not support this query, the loop ends at once and the script goes
      // on.
      int unread = 0;
      while (::ioctl(1, FIONREAD, &unread) == 0 && unread > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (a.contains("read_stdin")) {
      input = read_all_stdin();
      record(dir, shape, args, input);
    }
    if (a.contains("close_stdin")) {
      ::close(0);
      // Input is closed before the record is written, so once the record is visible the closing
      // has already happened.
      record(dir, shape, args, std::nullopt);
    }
    if (a.contains("echo_stdin") && input) write_fd(1, *input);
    if (a.contains("write")) write_in_cwd(a["write"].get<std::string>(), a.value("text", std::string()));
    if (a.contains("answer_review")) {
      // The prompt is the input read so far, or the last argument when none was read.
      std::string prompt = input ? *input : (args.empty() ? std::string() : args.back());
      answer_review(prompt, a["answer_review"]);
    }
    if (a.contains("grandchild")) spawn_grandchild(a["grandchild"].get<std::string>(), a.value("detached", false));
    if (a.contains("repeat")) {
      std::string text = a["repeat"].get<std::string>();
      int n = a.value("count", 1);
      std::string block;
      for (int i = 0; i < n; ++i) write_fd(1, text);
    }
    if (a.contains("stamped")) {
      int n = a["stamped"].get<int>();
      std::size_t size = a.value("size", 200);
      for (int i = 0; i < n; ++i) {
        // The wall clock is used so that another process can subtract this stamp from its own
        // time; it is taken just before the line is written.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        std::string line = R"({"type":"bench","i":)" + std::to_string(i) + R"(,"t":)" + std::to_string(ns) +
                           R"(,"pad":")";
        // The 3 bytes are the closing quote, brace and newline. With a size of 200 and 60
        // characters so far, 137 are filled and the line is exactly 200 bytes. A size too small
        // for the fields adds no filling, and the line comes out longer.
        std::size_t fill = size > line.size() + 3 ? size - line.size() - 3 : 0;
        line += std::string(fill, 'x') + "\"}\n";
        write_fd(1, line);
      }
    }
    // pause returns after a handled signal, hence the loop; no later key or action is reached.
    if (a.contains("hang"))
      for (;;) ::pause();
    if (a.contains("exit")) {
      // Ends the script here and skips the remaining actions. Without this key the exit code stays
      // 0.
      code = a["exit"].get<int>();
      break;
    }
  }
  return code;
}
