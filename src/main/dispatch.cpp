/*
 * Runs one command entry on the thread its kind asks for and turns whatever the handler throws
 * into a failure reply. run_entry picks the place, guarded makes the call and yields the reply,
 * and report passes the message to one reporter function shared by all threads.
 */
#include "main/dispatch.hpp"

#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>

namespace tavlo::cmd {
namespace {
std::mutex reporter_mu;
std::function<void(const std::string&, const std::string&)> reporter;
std::atomic<std::uint64_t> task_ids{0};

// The function is copied under the lock and called after its release, so a slow reporter holds up
// no other thread and one that calls set_panic_reporter does not deadlock.
void report(const std::string& message, const std::string& thread) {
  std::function<void(const std::string&, const std::string&)> fn;
  {
    std::lock_guard lock(reporter_mu);
    fn = reporter;
  }
  if (fn) fn(message, thread);
}

shell::Reply guarded(const CommandEntry& entry, Call& call, const char* thread, bool task) {
  try {
    return entry.invoke(call);
  } catch (const std::exception& e) {
    report(e.what(), thread);
    // fetch_add returns the old value, hence the + 1: the first failure reads "task 1 panicked".
    // The number counts failures, not tasks started.
    if (task) return shell::Reply::fail(fmt::format("task {} panicked", task_ids.fetch_add(1) + 1));
    return shell::Reply::fail(fmt::format("command {} panicked: {}", entry.name, e.what()));
  } catch (...) {
    report("unknown exception", thread);
    return shell::Reply::fail(fmt::format("task {} panicked", task_ids.fetch_add(1) + 1));
  }
}
}  // namespace

void set_panic_reporter(std::function<void(const std::string&, const std::string&)> fn) {
  std::lock_guard lock(reporter_mu);
  reporter = std::move(fn);
}

void run_entry(shell::App& app, archivio::Archivio& state, const CommandEntry& entry, shell::Request request,
               shell::Responder respond) {
  switch (entry.runs) {
    case Runs::Main: {
      Call call{app, state, request};
      respond(guarded(entry, call, "main", false));
      return;
    }
    case Runs::Task:
    case Runs::TaskPool: {
      // The task runs after this call has returned, so it owns the request and the responder. app,
      // state and entry are captured by reference and must outlive it.
      auto req = std::make_shared<shell::Request>(std::move(request));
      auto run = [&app, &state, &entry, req, respond = std::move(respond), pool = entry.runs == Runs::TaskPool] {
        Call call{app, state, *req};
        respond(guarded(entry, call, pool ? "blocking" : "runtime-worker", true));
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
