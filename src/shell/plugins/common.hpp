// Shared pieces of the shell's command sets: argument reading, the resource table, child programs.
#pragma once

#include <typeinfo>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/percent.hpp"
#include "command/args.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"

namespace tavlo::shell::plugins {

// Argument reading: the command layer's readers, in the wording of the shell's command sets
// ("{command}: missing required key {key}", "{command}: {key} must be a string").
using cmd::args_of;
inline std::expected<std::string, std::string> arg_string(std::string_view command, const json& args,
                                                          std::string_view key) {
  return cmd::set_arg<std::string>(command, args, key);
}
inline std::expected<std::uint64_t, std::string> arg_u64(std::string_view command, const json& args,
                                                         std::string_view key) {
  return cmd::set_arg<std::uint64_t>(command, args, key);
}
inline std::expected<std::int64_t, std::string> arg_i64(std::string_view command, const json& args,
                                                        std::string_view key) {
  return cmd::set_arg<std::int64_t>(command, args, key);
}
// Optional arguments: missing, null or of another type count as not given.
inline std::optional<std::string> opt_string(const json& args, std::string_view key) {
  return cmd::set_opt<std::string>(args, key);
}
inline bool opt_bool(const json& args, std::string_view key, bool fallback) {
  return cmd::set_opt<bool>(args, key).value_or(fallback);
}
inline std::optional<double> opt_number(const json& args, std::string_view key) {
  return cmd::set_opt<double>(args, key);
}

// "%41" and "+"-free percent decoding of a header value (invalid escapes are kept as they came).
using base::percent_decode;

// One object that a page holds by number between calls (open files, HTTP requests and responses).
// Bound to the window that made it: another window cannot reach it.
class Resources {
 public:
  static Resources& instance();
  template <class T>
  std::shared_ptr<T> get(const std::string& window, std::uint64_t rid) {
    return std::static_pointer_cast<T>(get_raw(window, rid, typeid(T).name()));
  }
  template <class T>
  std::uint64_t add_typed(const std::string& window, std::shared_ptr<T> object, std::function<void()> on_close = {}) {
    return add_impl(window, std::move(object), typeid(T).name(), std::move(on_close));
  }
  bool close(const std::string& window, std::uint64_t rid);
  std::size_t size();

 private:
  struct Entry {
    std::string window;
    std::shared_ptr<void> object;
    const char* type = nullptr;
    std::function<void()> on_close;
  };
  std::uint64_t add_impl(const std::string& window, std::shared_ptr<void> object, const char* type,
                         std::function<void()> on_close);
  std::shared_ptr<void> get_raw(const std::string& window, std::uint64_t rid, const char* type);
  std::mutex mu_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

// A command set built from a table of handlers. A handler either answers at once (Sync) or takes the
// responder and answers later (Async). Sync handlers run on the thread the host calls from unless
// `blocking` is set, in which case they run on the application's blocking pool. A handler that throws
// is answered with the exception's text and reported as the command layer reports any handler's
// failure (`cmd::contain`).
class TableSet : public CommandSet {
 public:
  using Sync = std::function<std::expected<Reply, std::string>(App&, const Request&)>;
  using Async = std::function<void(App&, const Request&, Responder)>;
  // A coroutine on the application's runtime: it suspends where it waits on a peer (the browser),
  // without holding a thread, and answers when it ends.
  using Co = std::function<boost::asio::awaitable<std::expected<Reply, std::string>>(App&, Request)>;

  explicit TableSet(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void handle(App& app, const Request& request, std::string_view command, Responder respond) override;

 protected:
  void on(std::string command, Sync fn, bool blocking = false);
  void on_async(std::string command, Async fn);
  void on_co(std::string command, Co fn);

 private:
  struct Handler {
    Sync sync;
    Async async;
    Co co;
    bool blocking = false;
  };
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Replies for handlers.
inline std::expected<Reply, std::string> ok(json v = nullptr) { return Reply::ok(std::move(v)); }

// A setting that names a program: the environment variable when set, else the default.
std::string program_setting(const char* env, std::string_view fallback);

// Runs a program (no shell), waits for it and returns its exit code and standard output.
struct ProgramResult {
  int code = -1;
  std::string out;
};
// It suspends until the program has ended, without holding a thread.
boost::asio::awaitable<std::expected<ProgramResult, std::string>> async_run_program(std::vector<std::string> argv);
// Runs a program and waits at most `wait` for its exit code; a program still running then is left to
// run (and reaped in the background), which counts as success (std::nullopt).
std::expected<std::optional<int>, std::string> run_program_briefly(const std::vector<std::string>& argv,
                                                                    std::chrono::milliseconds wait);
// Starts a program detached (its end is not awaited; it is reaped in the background).
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace tavlo::shell::plugins
