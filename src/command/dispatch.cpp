/*
 * Finds a command's entry, moves the request and its responder to where the handler runs, and
 * turns an escaping exception into a failure reply. Coroutine entries are spawned and answer from
 * a completion callback, while plain ones run inline or are posted and answer right after the
 * handler. Both routes report exceptions through `contain`, which passes them to two callbacks
 * kept behind one mutex.
 */
#include "command/dispatch.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

namespace tavlo::cmd {
namespace {
std::mutex reporter_mu;
std::function<void(const std::string&, const std::string&)> reporter;
std::function<void(const PanicInfo&)> hook;
// Counts failed tasks, not started ones: fetch_add returns the old value, so the first failure
// reads "task 1 panicked". Atomic because tasks can fail on several threads at once.
std::atomic<std::uint64_t> task_ids{0};

shell::Reply guarded(const CommandEntry& entry, Call& call, bool task) {
  shell::Reply reply = shell::Reply::ok(nullptr);
  auto failure = contain([&] { reply = entry.invoke(call); });
  if (!failure) return reply;
  if (task) return shell::Reply::fail(fmt::format("task {} panicked", task_ids.fetch_add(1) + 1));
  return shell::Reply::fail(fmt::format("command {} panicked: {}", entry.name, failure->message));
}
}  // namespace

// Must be called while an exception is being handled, as in the catch block of `contain`.
PanicInfo report_current_exception() {
  const PanicInfo info = describe_exception(std::current_exception());
  std::function<void(const std::string&, const std::string&)> fn;
  std::function<void(const PanicInfo&)> h;
  {
    // The callbacks are copied under the lock and called after it is released; one that installs
    // another callback would otherwise lock this mutex twice.
    std::lock_guard lock(reporter_mu);
    fn = reporter;
    h = hook;
  }
  if (h) h(info);
  if (fn) fn(info.message, info.thread);
  return info;
}

void set_panic_hook(std::function<void(const PanicInfo&)> fn) {
  std::lock_guard lock(reporter_mu);
  hook = std::move(fn);
}

void set_panic_reporter(std::function<void(const std::string&, const std::string&)> fn) {
  std::lock_guard lock(reporter_mu);
  reporter = std::move(fn);
}

bool dispatch(const Table& table, shell::App& app, shell::Request& request, shell::Responder& respond) {
  const CommandEntry* entry = table.find(request.command);
  if (!entry) return false;
  run_entry(app, *entry, std::move(request), std::move(respond));
  return true;
}

// `app` and `entry` are captured by reference and used after this function returns, so both must
// outlive the task.
void run_entry(shell::App& app, const CommandEntry& entry, shell::Request request, shell::Responder respond) {
  if (entry.invoke_async) {
    // Shared ownership keeps the request at one address across the coroutine's waits, since the
    // Call holds only a reference to it.
    auto req = std::make_shared<shell::Request>(std::move(request));
    auto task = [&app, &entry, req]() -> boost::asio::awaitable<shell::Reply> {
      co_return co_await entry.invoke_async(Call{app, *req});
    };
    const bool on_main = entry.runs == Runs::Main;
    auto done = [respond = std::move(respond), on_main, name = entry.name](std::exception_ptr e, shell::Reply r) {
      // Without an exception, `r` is the handler's own reply, which may itself be an error.
      if (!e) return respond(std::move(r));
      // As for a handler that fails abnormally.
      const auto info = contain([&] { std::rethrow_exception(e); });
      const std::string message = info ? info->message : std::string();
      if (on_main) return respond(shell::Reply::fail(fmt::format("command {} panicked: {}", name, message)));
      respond(shell::Reply::fail(fmt::format("task {} panicked", task_ids.fetch_add(1) + 1)));
    };
    if (on_main)
      boost::asio::co_spawn(app.main_loop(), std::move(task), std::move(done));
    else
      boost::asio::co_spawn(app.runtime(), std::move(task), std::move(done));
    return;
  }
  switch (entry.runs) {
    case Runs::Main: {
      Call call{app, request};
      respond(guarded(entry, call, false));
      return;
    }
    case Runs::Task:
    case Runs::TaskPool: {
      auto req = std::make_shared<shell::Request>(std::move(request));
      auto run = [&app, &entry, req, respond = std::move(respond)] {
        Call call{app, *req};
        respond(guarded(entry, call, true));
      };
      if (entry.runs == Runs::TaskPool)
        boost::asio::post(app.blocking_pool(), std::move(run));
      else
        boost::asio::post(app.runtime(), std::move(run));
      return;
    }
  }
}

}  // namespace tavlo::cmd
