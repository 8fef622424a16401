// The window, run and second-start handlers against the test application.
#include "main/run_events.hpp"

#include <gtest/gtest.h>

#include "main/call_guard.hpp"
#include "support/processes.hpp"
#include "support/test_app.hpp"

namespace tavlo::core {
namespace {

using test::TestApp;

// Windows start hidden, so one that is later found visible was shown by the handler under test.
shell::WindowOptions window(const std::string& label) {
  shell::WindowOptions o;
  o.label = label;
  o.visible = false;
  return o;
}

class RunEvents : public ::testing::Test {
 protected:
  // CALL_GUARD is a global that outlives the fixture, so it is cleared before and after each test.
  // One test also calls SetUp directly to get a fresh application.
  void SetUp() override {
    app = TestApp::make(dir.path());
    CALL_GUARD = false;
  }
  void TearDown() override { CALL_GUARD = false; }
  void open(std::initializer_list<const char*> labels) {
    for (auto l : labels) ASSERT_TRUE(app->create_window(window(l)).has_value());
  }
  // The handlers hand their window calls to the runtime and return: the effect comes soon after.
  bool shown_and_focused(const std::string& label) {
    // The lock is taken anew for each poll, which lets the runtime change the window in between.
    // Indexing creates an entry for an unknown label, so ask only about windows that were opened.
    return test::eventually([&] {
      std::lock_guard lock(app->mu);
      return app->windows[label].visible && app->windows[label].focused;
    });
  }
  std::vector<std::string> labels() {
    auto l = app->window_labels();
    std::sort(l.begin(), l.end());
    return l;
  }
  test::TempDir dir;
  std::shared_ptr<TestApp> app;
};

TEST_F(RunEvents, TheMainWindowsEndTakesOnlyTheSignInWindows) {
  // Two labels have the sign-in- prefix followed by a number; signin and sign-i merely resemble it
  // and have to survive, as does call.
  open({"main", "sign-in-1", "sign-in-2", "signin", "sign-i", "call"});
  // Other windows' destruction and other events of main change nothing.
  on_main_window_event(*app, "call", shell::WindowEvent::Destroyed);
  on_main_window_event(*app, "main", shell::WindowEvent::CloseRequested);
  // Labels are compared with their case, so "Main" is not the main window.
  on_main_window_event(*app, "Main", shell::WindowEvent::Destroyed);
  EXPECT_EQ(labels().size(), 6u);
  on_main_window_event(*app, "main", shell::WindowEvent::Destroyed);
  // main is still listed because the test reports its destruction by hand without closing it.
  const std::vector<std::string> left{"call", "main", "sign-i", "signin"};
  EXPECT_TRUE(test::eventually([&] { return labels() == left; }));
  // Once the wait is over, this comparison prints the actual labels if they differ.
  EXPECT_EQ(labels(), left);
}

TEST_F(RunEvents, TheCallGuardHoldsOneExitBackWhileACallWindowExists) {
  open({"main", "call"});
  CALL_GUARD = true;
  shell::ExitRequest first{0};
  on_run_event(*app, shell::RunEvent::ExitRequested, &first);
  EXPECT_TRUE(first.prevented);
  // Holding the exit back uses the guard up, which is why the second request goes through.
  EXPECT_FALSE(CALL_GUARD.load());
  auto events = app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "call-quit");
  EXPECT_EQ(events[0].target, "");
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_TRUE(shown_and_focused("call"));
  shell::ExitRequest second{0};
  on_run_event(*app, shell::RunEvent::ExitRequested, &second);
  EXPECT_FALSE(second.prevented);
  // The count is still 1: the exit that went through did not announce call-quit again.
  EXPECT_EQ(app->events().size(), 1u);
}

TEST_F(RunEvents, WithoutACallWindowOrGuardTheExitGoesOn) {
  struct Case {
    bool guard;
    bool call_window;
  };
  // In the first case the guard is set without a call window: the exit goes on and the guard is
  // cleared all the same.
  for (auto c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    SetUp();
    open({"main"});
    if (c.call_window) open({"call"});
    CALL_GUARD = c.guard;
    shell::ExitRequest r{0};
    on_run_event(*app, shell::RunEvent::ExitRequested, &r);
    EXPECT_FALSE(r.prevented) << c.guard << c.call_window;
    EXPECT_FALSE(CALL_GUARD.load());
    EXPECT_TRUE(app->events().empty());
  }
}

TEST_F(RunEvents, ASecondStartBringsMainForwardAndHandsOverItsDeepLink) {
  open({"main"});
  on_second_instance(*app, {"/usr/bin/tavlo"}, "/");
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(shown_and_focused("main"));
  const std::string url = "shop.484202766105.app://callback?code=7";
  on_second_instance(*app, {"/usr/bin/tavlo", url}, "/");
  on_second_instance(*app, {"/usr/bin/tavlo", url, "extra"}, "/");
  on_second_instance(*app, {"/usr/bin/tavlo", "https://example.com/"}, "/");
  auto events = app->events();
  // Three starts, one event: a link is handed over when it is the sole argument after the program
  // and has the application's scheme. An extra argument or an https address yields nothing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "deep-link://new-url");
  EXPECT_EQ(events[0].payload, shell::json::array({url}));
}

TEST_F(RunEvents, ASecondStartWithoutAMainWindowOnlyHandsOver) {
  on_second_instance(*app, {"/usr/bin/tavlo", "shop.484202766105.app://x"}, "/");
  EXPECT_EQ(app->events().size(), 1u);
  // The link is delivered even without a main window, and no window is created for it.
  EXPECT_TRUE(labels().empty());
}

}  // namespace
}  // namespace tavlo::core
