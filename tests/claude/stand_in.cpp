/*
 * Builds an isolated world around a scripted CLI and drives the application's Claude commands in
 * it. The constructor redirects the environment before it creates the application, and the
 * destructor undoes this in reverse: runs stopped, application gone, variables restored. A test
 * writes a script, starts a command with a fresh channel, waits for that channel's exit record and
 * then reads back what the CLI recorded. Script and call log both lie beside the link in the bin
 * folder.
 */
#include "claude/runs.hpp"
#include "stand_in.hpp"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tavlo::test {

StandIn::StandIn(bool install) {
  home = root() / "home";
  bin = root() / "bin";
  tmp = root() / "tmp";
  data = root() / "data";
  for (const auto& d : {home, bin, tmp, data}) fs::create_directories(d);
  if (install) fs::create_symlink(FAKE_CLAUDE, bin / "claude");
  set_env("PATH", bin.string() + ":/usr/bin:/bin");
  set_env("HOME", home.string());
  set_env("TMPDIR", tmp.string());
  for (const char* n : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) set_env(n, std::nullopt);
  app = TestApp::make(data);
}

StandIn::~StandIn() {
  claude::stop_all_claude_runs();
  // Give the runs' threads a moment to see their processes end before the application goes away.
  eventually([] { return claude::timed_run_count() == 0; }, std::chrono::seconds(5));
  // The count above covers deadline runs only; this pause is for the threads of the streamed ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  app.reset();
  for (auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void StandIn::set_env(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change of a name saves its value, so a test may set it repeatedly and still get
  // the original back. An unset variable is saved as nullopt and unset again at the end.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

// The temporary stream closes at the end of the statement, so the script is complete on disk
// before the next run. It replaces the previous one.
void StandIn::script(const json& s) { std::ofstream(bin / "claude.script.json") << s.dump(); }

std::vector<json> StandIn::calls() const {
  std::vector<json> out;
  // Before the first call there is no log, and the loop then yields an empty list.
  std::ifstream in(bin / "claude.calls.jsonl");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(json::parse(line));
  return out;
}

fs::path StandIn::project(const std::string& name) {
  auto p = home / "Tavlo" / "Acme" / name;
  fs::create_directories(p);
  return p;
}

fs::path StandIn::review_workspace() {
  auto p = data / "review" / "1-2";
  fs::create_directories(p);
  return p;
}

shell::Reply StandIn::call(const std::string& command, json args) {
  for (const auto& e : claude::claude_commands())
    if (e.name == command) return invoke(*app, e, json_request(command, std::move(args)));
  ADD_FAILURE() << "no command " << command;
  return shell::Reply::fail("no such command");
}

StandIn::Run StandIn::start(const std::string& command, json args) {
  auto ch = app->new_channel();
  args["onEvent"] = ch;
  auto reply = call(command, std::move(args));
  return {reply, ch["__tavloChannel"].get<std::uint64_t>()};
}

std::vector<json> StandIn::run_messages(std::uint64_t channel, std::chrono::milliseconds timeout) {
  auto has_exit = [](const std::vector<json>& msgs) {
    for (const auto& m : msgs)
      if (m.is_string() && m.get<std::string>().find("\"type\":\"app.exit\"") != std::string::npos) return true;
    return false;
  };
  auto raw = app->wait_channel(channel, has_exit, timeout);
  std::vector<json> out;
  for (const auto& m : raw) {
    EXPECT_TRUE(m.is_string()) << m.dump();
    // Parsing does not throw: a line that is not JSON is kept under "unparsed", so it still counts
    // in its place.
    auto parsed = json::parse(m.get<std::string>(), nullptr, false);
    out.push_back(parsed.is_discarded() ? json{{"unparsed", m}} : parsed);
  }
  return out;
}

}  // namespace tavlo::test
