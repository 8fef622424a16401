// A temporary home and application data directory for the tests of the web-project commands.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "preview/commands.hpp"
#include "support/test_app.hpp"

namespace tavlo::test {

namespace fs = std::filesystem;

// Members are built in order: tmp first, then the paths inside it. The constructor points HOME and
// the XDG variables there, and they stay set until the next environment replaces them.
struct ProjectEnv {
  TempDir tmp;
  fs::path home = tmp / "home";
  fs::path data = tmp / "home/.local/share/app.tavlo.desk";
  std::shared_ptr<TestApp> app;
  std::vector<cmd::CommandEntry> commands = preview::preview_commands();

  ProjectEnv() {
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    // Made last, so whatever the application looks up through those variables is already inside
    // tmp.
    app = TestApp::make(data);
  }

  // Throws on an unknown name, so a misspelt command fails the test. The reference points into
  // commands and lives as long as this object.
  const cmd::CommandEntry& entry(std::string_view name) const {
    for (auto& e : commands)
      if (e.name == name) return e;
    throw std::runtime_error("no command " + std::string(name));
  }
  shell::Reply call(std::string_view name, json args) {
    return invoke(*app, entry(name), json_request(std::string(name), std::move(args)));
  }
  shell::Reply call_raw(std::string_view name, std::string body, std::vector<shell::Header> headers) {
    return invoke(*app, entry(name), raw_request(std::string(name), shell::Bytes(body.begin(), body.end()),
                                                 std::move(headers)));
  }
  // A project folder made through project_create.
  std::string create(const std::string& company, const std::string& name) {
    auto r = call("project_create", {{"company", company}, {"name", name}});
    if (r.kind != shell::Reply::Kind::Json) throw std::runtime_error(r.error);
    return r.value.get<std::string>();
  }
};

// A file that cannot be read gives an empty string, not an error; process_gone relies on this when
// a process vanishes.
inline std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// Creates missing parent folders and replaces earlier content.
inline void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}
// Gives "<ok>" for any other reply, so one string comparison covers both outcomes.
inline std::string error_of(const shell::Reply& r) { return r.kind == shell::Reply::Kind::Error ? r.error : "<ok>"; }

}  // namespace tavlo::test
