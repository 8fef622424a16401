// A test world for the Claude Code commands: a temporary HOME, TMPDIR and PATH, the stand-in CLI installed as
// "claude" in a folder of PATH (or nowhere), a real TestApp, and helpers to call commands through the dispatcher.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "claude/commands.hpp"
#include "support/processes.hpp"
#include "support/test_app.hpp"

namespace tavlo::test {

class StandIn {
 public:
  explicit StandIn(bool install = true);
  ~StandIn();

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path home, bin, tmp, data;
  std::shared_ptr<TestApp> app;

  // Writes the stand-in's script: {"<shape>": {"do": [...]}}.
  void script(const json& s);
  // Every recorded call of the stand-in, in order.
  std::vector<json> calls() const;
  // A project folder ~/Tavlo/Acme/<name>.
  std::filesystem::path project(const std::string& name = "site");
  // A review workspace <data>/review/1-2.
  std::filesystem::path review_workspace();

  shell::Reply call(const std::string& command, json args);
  // A command that streams a run to a channel: `args` with a new channel as "onEvent"; its reply and the
  // channel's id.
  struct Run {
    shell::Reply reply;
    std::uint64_t channel;
  };
  Run start(const std::string& command, json args);
  // Waits for a run's app.exit record; the messages parsed as JSON, in order.
  std::vector<json> run_messages(std::uint64_t channel, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
  void set_env(const std::string& name, const std::optional<std::string>& value);
};

}  // namespace tavlo::test
