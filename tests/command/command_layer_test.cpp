// The command layer on its own: finding entries by name, a module's shutdown step, the wording of the
// shell's command sets, and the one failure policy for application commands and set handlers alike.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "command/command.hpp"
#include "command/dispatch.hpp"
#include "shell/plugins/common.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using tavlo::shell::json;

namespace {

// The reply names both the command and its argument, so "ab" called with "hi" gives "ab:hi" and a
// lookup that landed on the wrong entry would show.
std::expected<std::string, std::string> echo(cmd::Call& call, std::string text) {
  return std::string(call.request.command) + ":" + text;
}

// Every command takes the one argument "text", runs on the main loop and ends in echo. Without a
// `stop` the module has an empty shutdown function.
cmd::Module module_of(std::string_view name, std::vector<std::string_view> commands, std::function<void()> stop = {}) {
  cmd::Module m{name, {}, std::move(stop)};
  for (auto c : commands) m.commands.push_back(cmd::command(c, cmd::Runs::Main, {"text"}, &echo));
  return m;
}

// Posts the call to the main loop and blocks until it is answered, so calling it from that loop
// would deadlock. The lambda may capture by reference because the function waits for was_handled
// before it returns. The reply's promise is shared instead, since the responder may be kept and
// called later.
shell::Reply dispatch(const cmd::Table& table, test::TestApp& app, shell::Request request, bool* handled) {
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  std::promise<bool> was_handled;
  boost::asio::post(app.main_loop(), [&] {
    shell::Responder respond = [done](shell::Reply r) { done->set_value(std::move(r)); };
    const bool h = cmd::dispatch(table, app, request, respond);
    // When no entry takes the request nobody calls the responder, so the promise is filled here;
    // otherwise the wait for the reply would not end.
    if (!h) done->set_value(shell::Reply::fail(cmd::not_found_text(request.command)));
    was_handled.set_value(h);
  });
  *handled = was_handled.get_future().get();
  return fut.get();
}

// Records what the failure policy reports.
struct Reports {
  // Guards `seen`, because the hook may run on another thread than the one that reads the
  // messages.
  std::mutex mu;
  std::vector<cmd::PanicInfo> seen;
  // The hook holds `this`, so the object has to stay where it is, and its destructor takes the
  // hook out again before the list goes away.
  Reports() {
    cmd::set_panic_hook([this](const cmd::PanicInfo& info) {
      std::lock_guard lock(mu);
      seen.push_back(info);
    });
  }
  ~Reports() { cmd::set_panic_hook({}); }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (auto& i : seen) out.push_back(i.message);
    return out;
  }
};

}  // namespace

TEST(Table, FindsEveryNameByItsExactBytesWhateverItsLength) {
  const std::string long_name(64, 'n');
  const cmd::Table table({module_of("short", {"x", "ab"}), module_of("long", {long_name, "ten_bytes_"})});
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // The misses lie close to the hits: "a" is a prefix of "ab", "abc" goes one byte past it, "X"
  // differs from "x" in case only, and the 64-byte name is tried with 65 and with 63 bytes.
  struct Case {
    std::string name;
    bool found;
  } cases[] = {{"x", true},          {"ab", true},   {long_name, true}, {"ten_bytes_", true}, {"", false},
               {"a", false},         {"abc", false}, {"X", false},      {long_name + "n", false},
               {long_name.substr(1), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is asked directly and through a dispatch, and both have to agree on whether the
    // name exists.
    const cmd::CommandEntry* e = table.find(c.name);
    EXPECT_EQ(e != nullptr, c.found);
    bool handled = false;
    auto r = dispatch(table, *app, test::json_request(c.name, {{"text", "hi"}}), &handled);
    EXPECT_EQ(handled, c.found);
    if (c.found) {
      EXPECT_EQ(e->name, c.name);
      EXPECT_EQ(r.value, c.name + ":hi");
    } else {
      EXPECT_EQ(r.error, "Command " + c.name + " not found");
    }
  }
  // Entries keep the module that described them.
  EXPECT_EQ(table.find("ab")->module, "short");
  EXPECT_EQ(table.find(long_name)->module, "long");
}

TEST(Table, ShutdownStepsRunOnceEachInTheOrderOfTheModules) {
  std::vector<std::string> steps;
  const cmd::Table table({module_of("a", {"a_cmd"}, [&] { steps.push_back("a"); }), module_of("none", {}),
                          module_of("b", {}, [&] { steps.push_back("b"); })});
  // The module "none" has no shutdown function and must be passed over, since calling an empty
  // std::function throws.
  table.shut_down();
  EXPECT_EQ(steps, (std::vector<std::string>{"a", "b"}));
  // Only "a" brought a command; modules without any add no entries.
  EXPECT_EQ(table.entries().size(), 1u);
}

TEST(SetArguments, TheOneReaderInTheSetsWording) {
  const json args = {{"s", "text"}, {"n", 7}, {"neg", -2}, {"f", 1.5}, {"b", true}, {"nul", nullptr}};
  // A null value counts as missing and not as a wrong type. The unsigned reader refuses -2 as well
  // as 1.5, while the signed one takes -2 and refuses only the fraction.
  struct Case {
    std::string key;
    std::string as;    // "string", "u64", "i64"
    std::string want;  // the value as JSON text, or the error text
  } cases[] = {
      {"s", "string", "\"text\""},
      {"n", "string", "fs_read: n must be a string"},
      {"missing", "string", "fs_read: missing required key missing"},
      {"nul", "string", "fs_read: missing required key nul"},
      {"n", "u64", "7"},
      {"neg", "u64", "fs_read: neg must be a non-negative whole number"},
      {"f", "u64", "fs_read: f must be a non-negative whole number"},
      {"s", "u64", "fs_read: s must be a non-negative whole number"},
      {"neg", "i64", "-2"},
      {"f", "i64", "fs_read: f must be a whole number"},
      {"nul", "i64", "fs_read: missing required key nul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " as " + c.as);
    std::string got;
    // Brings the three result types down to one string. A value is written as JSON, so a string
    // arrives with its quotes, and an error stands as it is.
    auto text = [&](const auto& r) { got = r ? json(*r).dump() : r.error(); };
    if (c.as == "string") text(shell::plugins::arg_string("fs_read", args, c.key));
    if (c.as == "u64") text(shell::plugins::arg_u64("fs_read", args, c.key));
    if (c.as == "i64") text(shell::plugins::arg_i64("fs_read", args, c.key));
    EXPECT_EQ(got, c.want);
  }
  // Optional arguments of another type count as not given.
  EXPECT_EQ(shell::plugins::opt_string(args, "n"), std::nullopt);
  EXPECT_EQ(shell::plugins::opt_string(args, "s"), "text");
  // "s" holds text, so the given default comes back; on the next line the stored true wins over
  // the default false.
  EXPECT_EQ(shell::plugins::opt_bool(args, "s", true), true);
  EXPECT_EQ(shell::plugins::opt_bool(args, "b", false), true);
  EXPECT_EQ(shell::plugins::opt_number(args, "n"), 7.0);
  EXPECT_EQ(shell::plugins::opt_number(args, "s"), std::nullopt);
  // A raw request has no JSON arguments: every key is missing.
  auto raw = test::raw_request("plugin:fs|read", {1, 2}, {});
  EXPECT_EQ(shell::plugins::arg_string("fs_read", shell::plugins::args_of(raw), "path").error(),
            "fs_read: missing required key path");
}

namespace {
// A command set whose handlers fail abnormally in each way a handler can.
class ThrowingSet : public shell::plugins::TableSet {
 public:
  ThrowingSet() : TableSet("throwing") {
    on("runtime", [](shell::App&, const shell::Request&) -> std::expected<shell::Reply, std::string> {
      throw std::runtime_error("disk on fire");
    });
    on("int", [](shell::App&, const shell::Request&) -> std::expected<shell::Reply, std::string> { throw 42; });
    on("pooled", [](shell::App&, const shell::Request&) -> std::expected<shell::Reply, std::string> {
      throw std::logic_error("pool broke");
    }, true);
    // Throws before it has used its responder, so the answer has to come from the set's own
    // handling or the caller would wait for good.
    on_async("async", [](shell::App&, const shell::Request&, shell::Responder) { throw std::out_of_range("later"); });
    on("fine", [](shell::App&, const shell::Request&) { return shell::plugins::ok("fine"); });
  }
};

std::expected<json, std::string> throws_int(cmd::Call&) { throw 7; }
std::expected<json, std::string> throws_runtime(cmd::Call&) { throw std::runtime_error("entry broke"); }
}  // namespace

TEST(FailurePolicy, SetHandlersAndEntriesAnswerAndReportEveryKindOfThrow) {
  // Declared before the application, so it is destroyed after it and the hook stays valid while
  // the application shuts down.
  Reports reports;
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  ThrowingSet set;
  struct Case {
    std::string command;
    std::string error;  // "" for a success
    bool reported;
  } cases[] = {
      {"runtime", "disk on fire", true}, {"pooled", "pool broke", true}, {"async", "later", true},
      {"fine", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Reports pile up over the cases, so each case is measured by the growth: one more for a
    // throw, none for "fine".
    const auto before = reports.messages().size();
    std::promise<shell::Reply> done;
    auto fut = done.get_future();
    auto request = test::json_request("plugin:throwing|" + c.command, json::object());
    // The lambda and the responder refer to locals of this loop pass, which holds because
    // fut.get() below keeps the pass alive until the answer has come.
    boost::asio::post(app->main_loop(), [&] {
      set.handle(*app, request, c.command, [&done](shell::Reply r) { done.set_value(std::move(r)); });
    });
    auto r = fut.get();
    if (c.error.empty()) {
      EXPECT_EQ(r.kind, shell::Reply::Kind::Json);
    } else {
      EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
      EXPECT_EQ(r.error, c.error);
    }
    // Read right after the reply, so the report has to be made before the answer is sent and not
    // after it.
    const auto after = reports.messages();
    EXPECT_EQ(after.size(), before + (c.reported ? 1 : 0));
    if (c.reported && !after.empty()) EXPECT_EQ(after.back(), c.error);
  }
  // A thrown value that is no exception object is answered too, not left to end the process.
  {
    std::promise<shell::Reply> done;
    auto request = test::json_request("plugin:throwing|int", json::object());
    boost::asio::post(app->main_loop(), [&] {
      set.handle(*app, request, "int", [&done](shell::Reply r) { done.set_value(std::move(r)); });
    });
    auto r = done.get_future().get();
    EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
    EXPECT_FALSE(r.error.empty());
  }
  // The application's entries follow the same policy, in the runtime's wording.
  const auto before = reports.messages().size();
  // The wording depends on where the entry runs. On the main loop the text names the command,
  // while a task's text names only the task and leaves the thrown message to the report, as the
  // last check shows.
  auto inline_int = test::invoke(*app, cmd::command("throws_int", cmd::Runs::Main, {}, &throws_int),
                                 test::json_request("throws_int", json::object()));
  EXPECT_TRUE(inline_int.error.starts_with("command throws_int panicked: ")) << inline_int.error;
  auto task = test::invoke(*app, cmd::command("throws_runtime", cmd::Runs::Task, {}, &throws_runtime),
                           test::json_request("throws_runtime", json::object()));
  EXPECT_TRUE(task.error.starts_with("task ") && task.error.ends_with(" panicked")) << task.error;
  // Two throws, two reports: the plain int is reported as well, although it carries no message of
  // its own.
  EXPECT_EQ(reports.messages().size(), before + 2);
  EXPECT_EQ(reports.messages().back(), "entry broke");
}
