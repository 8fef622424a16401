// Command routing: who may call, which set or handler answers, the exact refusal texts, and the commands
// that wait on the browser running away from the calling thread.
#include <gtest/gtest.h>

#include <thread>

#include "shell/routing.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using shell::Reply;
using shell::Request;

namespace {

// Answers every command with its own name and the thread it ran on.
class EchoSet : public shell::CommandSet {
 public:
  explicit EchoSet(std::string name) : name_(std::move(name)) {}
  // The view points into this object's own string, so it must not be kept longer than the set.
  std::string_view name() const override { return name_; }
  // The command comes in without its prefix: "plugin:window|title" arrives as "title", and that is
  // what is echoed.
  void handle(shell::App&, const Request&, std::string_view command, shell::Responder respond) override {
    ++calls;
    ran_on = std::this_thread::get_id();
    respond(Reply::ok(std::string(command)));
  }
  int calls = 0;
  std::thread::id ran_on;

 private:
  std::string name_;
};

// An empty reply means that the router has not answered, which differs from an error reply.
struct Routed {
  std::optional<Reply> reply;
};

Routed route(shell::CommandRouter& r, shell::App& app, std::string command, std::string window, bool own_page) {
  Routed out;
  Request req;
  req.command = std::move(command);
  req.window = std::move(window);
  r.route(app, std::move(req), [&](Reply rep) { out.reply = std::move(rep); }, own_page);
  return out;
}

}  // namespace

TEST(CommandRouter, RefusalsAndWhoAnswers) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  std::vector<std::function<void()>> deferred;
  // The first callback answers the host's own commands. Returning false passes the command on,
  // which is how "missing" ends as not found. Returning true means that it has been answered.
  shell::CommandRouter router(
      [](shell::App&, Request& req, shell::Responder& respond) {
        if (req.command != "own_command") return false;
        respond(Reply::ok("handled"));
        return true;
      },
      [&](std::function<void()> job) { deferred.push_back(std::move(job)); });
  auto app_set = std::make_unique<EchoSet>("app");
  // The pointer is taken before ownership moves to the router, so the set's counter can still be
  // read afterwards.
  auto* app_ptr = app_set.get();
  ASSERT_TRUE(router.add(std::move(app_set)));
  // A second set with the same name is refused with an error text and does not replace the first.
  // A null set is refused as well.
  auto again = router.add(std::make_unique<EchoSet>("app"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the command set app is already registered");
  EXPECT_EQ(router.add(nullptr).error(), "no command set");

  struct Case {
    const char* command;
    const char* window;
    bool own_page;
    std::optional<std::string> error;  // none: answered
  };
  // Window and page must both fit: "main" is refused when the page is not our own, and "sign-in"
  // even when it is. "plugin:app" names a registered set but has no bar and command, so it is not
  // found.
  const Case cases[] = {
      {"own_command", "main", true, std::nullopt},
      {"own_command", "call", true, std::nullopt},
      {"own_command", "main", false, "Command own_command not allowed from this window"},
      {"own_command", "sign-in", true, "Command own_command not allowed from this window"},
      {"plugin:app|version", "sign-in", true, "Command plugin:app|version not allowed from this window"},
      {"missing", "main", true, "Command missing not found"},
      {"plugin:app", "main", true, "Command plugin:app not found"},
      {"plugin:nothing|x", "main", true, "Command plugin:nothing|x not found"},
      {"plugin:app|version", "main", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = route(router, *app, c.command, c.window, c.own_page);
    // These replies must be there as soon as route() returns, since nothing runs the deferred jobs
    // in this test.
    ASSERT_TRUE(r.reply) << c.command << " from " << c.window;
    if (c.error) {
      EXPECT_EQ(r.reply->kind, Reply::Kind::Error) << c.command;
      EXPECT_EQ(r.reply->error, *c.error);
    } else {
      EXPECT_EQ(r.reply->kind, Reply::Kind::Json) << c.command << ": " << r.reply->error;
    }
  }
  // A command that the grants refuse never reaches its set.
  const int before = app_ptr->calls;
  auto refused = route(router, *app, "plugin:app|no_such_grant", "main", true);
  ASSERT_TRUE(refused.reply);
  EXPECT_EQ(refused.reply->kind, Reply::Kind::Error);
  EXPECT_EQ(app_ptr->calls, before);
  // Commands of the "app" set were answered directly, so nothing went to the deferral.
  EXPECT_TRUE(deferred.empty());
}

TEST(CommandRouter, WindowCommandsRunWhereTheyMayWaitOnTheBrowser) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  std::vector<std::function<void()>> deferred;
  // There is no handler for the host's own commands here, so only the registered set can answer.
  shell::CommandRouter router(nullptr, [&](std::function<void()> job) { deferred.push_back(std::move(job)); });
  auto window = std::make_unique<EchoSet>("window");
  auto* window_ptr = window.get();
  ASSERT_TRUE(router.add(std::move(window)));
  auto r = route(router, *app, "plugin:window|title", "main", true);
  // Not answered on the routing thread: handed to the deferral, which runs it elsewhere.
  EXPECT_FALSE(r.reply);
  ASSERT_EQ(deferred.size(), 1u);
  // The job runs on a new thread, and the join completes it before its results are read. That is
  // why the set's plain fields need no lock.
  std::thread([&] { deferred.front()(); }).join();
  ASSERT_TRUE(r.reply);
  EXPECT_EQ(r.reply->value, "title");
  EXPECT_NE(window_ptr->ran_on, std::this_thread::get_id());
}
