// Streamed runs (output to a channel line by line) and deadline runs (output whole at the end), with their
// registries, and the short CLI calls that no registry holds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "shell/ipc.hpp"

namespace tavlo::claude {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The CLI runs of the application: their ids, the registries that stop them, and the loop on which every
// streamed run's readers, writer and exit wait run as coroutines (one thread of its own for all runs,
// joined when the object goes; no run holds a thread). Deadline runs wait on their caller's executor.
// The module keeps one (`runs()`); tests may make their own.
class Runs {
 public:
  Runs();
  ~Runs();  // stops every run, then the loop
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  std::uint32_t take_id() { return next_id_.fetch_add(1); }

  boost::asio::awaitable<std::expected<std::uint32_t, std::string>> start_stream(
      std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
      shell::Channel channel);
  std::expected<void, std::string> stop(std::uint32_t id);
  void stop_streams();
  bool stream_registered(std::uint32_t id);

  boost::asio::awaitable<std::expected<std::string, std::string>> run_timed(
      std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
      std::chrono::milliseconds deadline);
  void stop_timed();
  std::size_t timed_count();

 private:
  void stream_ended(std::uint32_t id);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::atomic<std::uint32_t> next_id_{1};
  std::mutex mu_;
  std::map<std::uint32_t, std::shared_ptr<platform::Process>> streams_;
  std::map<std::uint32_t, std::shared_ptr<platform::Process>> timed_;
  std::thread loop_;  // last: it starts once everything above is in place
};

// The module's runs, made at the first use.
Runs& runs();

// NEXT_RUN_ID: shared by streamed and deadline runs; the first id is 1.
std::uint32_t take_run_id();

// {"type": <type>, ...fields} as compact text with sorted keys.
std::string channel_event(std::string_view type, nlohmann::json fields = nlohmann::json::object());

// Starts the CLI with `args` in `cwd`, writes `input` to its standard input and closes it, and forwards its
// output to `channel` (standard-output lines unchanged, standard-error lines as app.stderr records, then one
// app.exit record). Returns the run id once the process runs and its prompt is in (or after 10 s of a CLI
// that does not read: the prompt then goes on by itself). The wait for the prompt suspends the caller's
// coroutine; it holds no thread.
boost::asio::awaitable<std::expected<std::uint32_t, std::string>> async_start_claude_stream(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    shell::Channel channel);
// The same for callers outside the main loop and the runtime (tests, tools): waits on the calling thread.
std::expected<std::uint32_t, std::string> start_claude_stream(const std::vector<std::string>& args,
                                                              const std::filesystem::path& cwd,
                                                              const std::string& input, const EnvPairs& extra_env,
                                                              shell::Channel channel);

// Stops the process tree of a streamed run; "la sessione è già finita" when it is not registered.
std::expected<void, std::string> stop_claude_run(std::uint32_t id);
// Stops every streamed run; never fails.
void stop_stream_runs();
// Whether a streamed run is registered (for tests and diagnostics).
bool stream_run_registered(std::uint32_t id);

// Runs the CLI to its end within `deadline`: its standard output, or an error text. The waits (for the
// output, the input's write, the process's end) suspend the caller's coroutine; they hold no thread.
boost::asio::awaitable<std::expected<std::string, std::string>> async_run_claude_timed(
    std::vector<std::string> args, std::filesystem::path cwd, std::string input, EnvPairs extra_env,
    std::chrono::milliseconds deadline);
// The same for callers outside an event loop: waits on the calling thread.
std::expected<std::string, std::string> run_claude_timed(const std::vector<std::string>& args,
                                                         const std::filesystem::path& cwd, const std::string& input,
                                                         const EnvPairs& extra_env,
                                                         std::chrono::milliseconds deadline);
// Stops the process tree of every deadline run; never fails.
void stop_timed_runs();
// The number of registered deadline runs.
std::size_t timed_run_count();
// Every streamed run, then every deadline run (the exit clean-up calls it).
void stop_all_claude_runs();

// A short call: standard input and error are the null device. The standard output as text, or none when the
// process cannot start, misses its deadline, or prints bytes that are not UTF-8. The exit code plays no part.
// Its waits (for the output and the end) suspend the caller's coroutine on its executor; they hold no thread.
boost::asio::awaitable<std::optional<std::string>> async_run_cli_stdout(platform::ProcessOptions options,
                                                                        std::chrono::milliseconds deadline);
// Why a short call whose success matters gave no answer: the process could not start (`text`: the
// system's reason), or it missed its deadline and was killed.
struct ShortFailure {
  enum class Why { Start, Deadline } why;
  std::string text;
};
// The reply text of a short call that gave no answer: "Claude Code non parte: " and the reason, or
// kNoAnswerTryAgain.
std::string short_failure_text(const ShortFailure& failure);
// A short call whose success matters: (exit code was 0, standard error with invalid bytes replaced), or why
// there is none. A non-empty `input` is written to its standard input, which is then closed; otherwise
// standard input is the null device. A process that closes its input before taking it all still gives its
// exit code and error output. Suspends as the call above.
boost::asio::awaitable<std::expected<std::pair<bool, std::string>, ShortFailure>> async_run_cli_checked(
    platform::ProcessOptions options, std::chrono::milliseconds deadline, std::string input = {});
// The same two for callers outside an event loop: they wait on the calling thread.
std::optional<std::string> run_cli_stdout(platform::ProcessOptions options, std::chrono::milliseconds deadline);
std::expected<std::pair<bool, std::string>, ShortFailure> run_cli_checked(platform::ProcessOptions options,
                                                                          std::chrono::milliseconds deadline,
                                                                          std::string_view input = {});

// The last line of a text: the part after the last line feed when it is not empty, else the line before it.
std::string last_line(std::string_view text);

// Texts of the replies.
inline constexpr const char* kAlreadyEnded = "la sessione è già finita";
inline constexpr const char* kNoAnswer = "Claude Code non ha risposto";
inline constexpr const char* kNoAnswerInTime = "Claude Code non ha risposto in tempo";
inline constexpr const char* kNoAnswerTryAgain = "Claude Code non ha risposto in tempo: riprova tra poco";

}  // namespace tavlo::claude
