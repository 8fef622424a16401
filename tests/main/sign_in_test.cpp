// The sign-in window's commands against the test application's windows, and the fit to the work area.
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include <boost/asio/post.hpp>

#include "command/async_command.hpp"
#include "main/sign_in.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using tavlo::shell::json;

namespace {
const auto kOpen = cmd::async_command("sign_in_window", cmd::Runs::Task, {"url", "scheme"}, &core::sign_in_window);
const auto kClose = cmd::async_command("sign_in_window_close", cmd::Runs::Task, {}, &core::sign_in_window_close);
constexpr const char* kScheme = "shop.484202766105.app";

// Opens through the command with its named arguments, as a page would, so a refusal comes back as
// the reply's error.
shell::Reply open(test::TestApp& app, const std::string& url, const std::string& scheme = kScheme) {
  return test::invoke(app, kOpen, test::json_request("sign_in_window", {{"url", url}, {"scheme", scheme}}));
}
// Adds each comparison as 0 or 1, so several events with the same name are counted and not just
// found.
int count(const std::vector<test::RecordedEvent>& events, const std::string& name) {
  int n = 0;
  for (const auto& e : events) n += e.event == name;
  return n;
}
using Filter = std::function<bool(const std::string&)>;
// Returns a copy of the filter, taken under the lock. The copy can be called later without holding
// the lock, and still after the window has been closed.
Filter filter_of(test::TestApp& app, const std::string& label) {
  std::lock_guard lock(app.mu);
  return app.windows.at(label).options.navigation_filter;
}
// The filter of a window, run on the main loop as the host runs it.
bool navigate(test::TestApp& app, const Filter& filter, const std::string& url) {
  // The closure writes to this local by reference, so the helper relies on on_main returning only
  // after the closure has run.
  bool allowed = false;
  app.on_main([&] { allowed = filter(url); });
  return allowed;
}
// Lets posted window events and tasks run.
void settle(test::TestApp& app) {
  // Work can hop from the main loop to the runtime and back. Each round waits for both in turn, so
  // three rounds let a short chain of hops finish before a test checks that nothing more happened.
  for (int i = 0; i < 3; ++i) {
    app.on_main([] {});
    std::promise<void> done;
    boost::asio::post(app.runtime(), [&] { done.set_value(); });
    done.get_future().wait();
  }
}
}  // namespace

TEST(FitSignInWindow, Table) {
  struct Case {
    // The work area in physical pixels; its origin is added to the centred position. In the second
    // monitor row x is 1920 + (1280 - 536) / 2 = 2292.
    shell::PhysicalRect area;
    double scale;
    // What the window's border and title bar add to the inner size, width then height, in physical
    // pixels. Empty when the sizes could not be read.
    std::optional<std::pair<double, double>> frame;
    // The requested inner size in logical pixels. In the first row 728 - 39 leaves 689 of the 760
    // asked for, and x is (1366 - 520 - 16) / 2 = 415.
    double w, h;
    // Width and height are logical, x and y physical. In the scale 2 row the height is 1400 / 2 -
    // 39 = 661, while x is (2560 - 2 * 536) / 2 = 744.
    core::SignInFit expected;
  } cases[] = {
      // A small laptop screen: the height gives way, the window is centred horizontally.
      {{0, 0, 1366, 728}, 1.0, std::pair{16.0, 39.0}, 520, 760, {520, 689, 415, 0}},
      // Room enough: the requested size, centred.
      {{0, 0, 1920, 1040}, 1.0, std::pair{16.0, 39.0}, 520, 760, {520, 760, 692, 120}},
      // Scale 2: the frame and the area are divided by it; position in physical pixels.
      {{0, 0, 2560, 1400}, 2.0, std::pair{32.0, 78.0}, 520, 760, {520, 661, 744, 0}},
      // A work area that does not start at the origin (second monitor, panel on the left).
      {{1920, 40, 1280, 984}, 1.0, std::pair{16.0, 39.0}, 520, 760, {520, 760, 2292, 132}},
      // Unreadable sizes: 16 x 48 is assumed; a negative difference counts as 0.
      {{0, 0, 1366, 728}, 1.0, std::nullopt, 520, 760, {520, 680, 415, 0}},
      {{0, 0, 1000, 800}, 1.0, std::pair{-5.0, 0.0}, 520, 760, {520, 760, 240, 20}},
      // A scale that makes no number: the requested size stays.
      {{0, 0, 1366, 728}, std::nan(""), std::pair{16.0, 39.0}, 520, 760, {520, 760, 0, 0}},
      // Odd remainders are dropped: (1001 - 536) / 2 = 232.5 -> 232.
      {{0, 0, 1001, 900}, 1.0, std::pair{16.0, 39.0}, 520, 760, {520, 760, 232, 50}},
  };
  for (const auto& c : cases) {
    const auto fit = core::fit_sign_in_window(c.area, c.scale, c.frame, c.w, c.h);
    EXPECT_DOUBLE_EQ(fit.width, c.expected.width) << c.area.width << "x" << c.area.height;
    EXPECT_DOUBLE_EQ(fit.height, c.expected.height) << c.area.width << "x" << c.area.height;
    // No position can be worked out from a scale that is not a number, so that row checks just the
    // size.
    if (!std::isnan(c.scale)) {
      EXPECT_EQ(fit.x, c.expected.x) << c.area.width << "x" << c.area.height;
      EXPECT_EQ(fit.y, c.expected.y) << c.area.width << "x" << c.area.height;
    }
  }
}

TEST(ParseAbsoluteUrl, Table) {
  // The serialized form is normalised: outer spaces are trimmed, scheme and host are put in lower
  // case, the default port 443 is dropped and an empty path becomes "/". Addresses without a host,
  // such as the callback and data: ones, keep their shape after the scheme.
  struct Case { const char* in; const char* scheme; const char* out; } ok[] = {
      {"https://shop.example/auth?x=1", "https", "https://shop.example/auth?x=1"},
      {"HTTPS://Shop.Example:443", "https", "https://shop.example/"},
      {"https://shop.example:8443/a", "https", "https://shop.example:8443/a"},
      {"  https://a.b/c  ", "https", "https://a.b/c"},
      {"http://a.b", "http", "http://a.b/"},
      {"shop.484202766105.app:/callback?code=1&state=2", "shop.484202766105.app",
       "shop.484202766105.app:/callback?code=1&state=2"},
      {"SHOP.484202766105.APP:/cb", "shop.484202766105.app", "shop.484202766105.app:/cb"},
      {"data:text/html,x", "data", "data:text/html,x"},
  };
  for (const auto& c : ok) {
    auto r = core::parse_absolute_url(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(r->scheme, c.scheme) << c.in;
    EXPECT_EQ(r->serialized, c.out) << c.in;
  }
  struct Bad { const char* in; const char* error; } bad[] = {
      {"/relative", "relative URL without a base"}, {"", "relative URL without a base"},
      {"1https://x", "relative URL without a base"}, {"https://", "empty host"},
      {"https://a:99999/", "invalid port number"}, {"https://a:8x/", "invalid port number"},
      {"https://a b/", "invalid domain character"},
  };
  for (const auto& c : bad) EXPECT_EQ(core::parse_absolute_url(c.in).error(), c.error) << c.in;
}

TEST(SignInWindow, RefusesWhatIsNotAnHttpsAddress) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // The counter is shared by the whole process, so the test compares it with its earlier value: a
  // refused address must not use up a number.
  const auto before = core::SIGN_IN_SEQ.load();
  EXPECT_EQ(open(*app, "http://shop.example/login").error, "Not a web address: http://shop.example/login");
  // The check works on the parsed address, but the message quotes the text as it was passed, with
  // its spaces and capitals.
  EXPECT_EQ(open(*app, "  HTTP://x.y").error, "Not a web address:   HTTP://x.y");
  // Text that does not parse at all gives the parser's own error instead of the "Not a web
  // address" one.
  EXPECT_EQ(open(*app, "login").error, "relative URL without a base");
  EXPECT_EQ(core::SIGN_IN_SEQ.load(), before);
  EXPECT_TRUE(app->window_labels().empty());
}

TEST(SignInWindow, OpensARemoteWindowFittedToTheMonitor) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // The work area is 40 pixels shorter than the monitor. The expected height of 689 is 728 - 39;
  // fitting to the full monitor would give 729.
  app->monitor = shell::Monitor{"m", {0, 0, 1366, 768}, {0, 0, 1366, 728}, 1.0};
  auto r = open(*app, "https://shop.example/authorize?client_id=1");
  ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.value, nullptr);
  // Other tests in the same process advance the counter as well, so the label is built from its
  // current value and not from a fixed number.
  const std::string label = "sign-in-" + std::to_string(core::SIGN_IN_SEQ.load());
  // w below refers to an entry of the windows map, so the lock is held until the checks are done.
  std::lock_guard lock(app->mu);
  ASSERT_TRUE(app->windows.contains(label));
  const auto& w = app->windows.at(label);
  EXPECT_TRUE(w.options.remote);
  EXPECT_EQ(w.options.title, "Accedi");
  EXPECT_EQ(w.options.url, "https://shop.example/authorize?client_id=1");
  EXPECT_EQ(w.inner.width, 520u);
  EXPECT_EQ(w.inner.height, 689u);
  EXPECT_EQ(w.outer.x, 415);
  EXPECT_EQ(w.outer.y, 0);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
}

TEST(SignInWindow, CallbackIsHandedOverOnceAndClosesTheWindow) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  ASSERT_EQ(open(*app, "https://shop.example/login").kind, shell::Reply::Kind::Json);
  const std::string label = "sign-in-" + std::to_string(core::SIGN_IN_SEQ.load());
  const auto filter = filter_of(*app, label);
  EXPECT_TRUE(navigate(*app, filter, "https://shop.example/next"));
  // Only https pages load in this window, even after the first page: plain http, local files and
  // data addresses are turned away without closing it.
  EXPECT_FALSE(navigate(*app, filter, "http://shop.example/plain"));
  EXPECT_FALSE(navigate(*app, filter, "file:///etc/passwd"));
  EXPECT_FALSE(navigate(*app, filter, "data:text/html,hi"));
  // The scheme compared as passed: a parsed address has it in lower case, so capitals never match.
  const std::string callback = std::string(kScheme) + ":/callback?code=abc&state=xyz";
  // The answer is false both times because the window must not load the callback; the hand-over
  // happens as a side effect of the filter. The second call stands for a repeated navigation.
  EXPECT_FALSE(navigate(*app, filter, callback));
  EXPECT_FALSE(navigate(*app, filter, callback));
  auto events = app->wait_events([](auto& ev) { return count(ev, "auth-window-callback") >= 1; });
  // Waiting for one event would miss a late second one. Settling first and then reading the events
  // again makes the count of exactly one meaningful.
  settle(*app);
  events = app->events();
  EXPECT_EQ(count(events, "auth-window-callback"), 1);
  // The page receives the whole address, query included, since code and state are in it.
  for (const auto& e : events)
    if (e.event == "auth-window-callback") EXPECT_EQ(e.payload, callback);
  EXPECT_FALSE(app->has_window(label));
  // A window that closes because its callback arrived is not reported as closed by the user.
  EXPECT_EQ(count(events, "auth-window-closed"), 0);
}

TEST(SignInWindow, SchemeWithCapitalsNeverMatches) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  ASSERT_EQ(open(*app, "https://shop.example/login", "Shop.484202766105.App").kind, shell::Reply::Kind::Json);
  const std::string label = "sign-in-" + std::to_string(core::SIGN_IN_SEQ.load());
  const auto filter = filter_of(*app, label);
  EXPECT_FALSE(navigate(*app, filter, "Shop.484202766105.App:/callback?code=1"));  // not https: refused
  // The filter answers false for a callback too, so its result proves nothing here. What shows
  // that the scheme did not match is the absence of the event and the window still being open.
  settle(*app);
  EXPECT_EQ(count(app->events(), "auth-window-callback"), 0);
  EXPECT_TRUE(app->has_window(label));
}

TEST(SignInWindow, ClosedEventsOnlyForTheCurrentUnhandledWindow) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  ASSERT_EQ(open(*app, "https://shop.example/a").kind, shell::Reply::Kind::Json);
  // Taken after the first window opened, so the window that replaces it has the label with first +
  // 1.
  const auto first = core::SIGN_IN_SEQ.load();
  ASSERT_EQ(open(*app, "https://shop.example/b").kind, shell::Reply::Kind::Json);
  settle(*app);
  // The second call replaced the first window without an event.
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"sign-in-" + std::to_string(first + 1)});
  EXPECT_EQ(count(app->events(), "auth-window-closed"), 0);

  // The user closes the current window: one closed event with a null payload.
  ASSERT_TRUE(app->close_window("sign-in-" + std::to_string(first + 1)));
  auto events = app->wait_events([](auto& ev) { return count(ev, "auth-window-closed") >= 1; });
  ASSERT_EQ(count(events, "auth-window-closed"), 1);
  for (const auto& e : events)
    if (e.event == "auth-window-closed") EXPECT_EQ(e.payload, nullptr);

  // Closed on request: no event; other windows whose label only looks alike stay.
  ASSERT_EQ(open(*app, "https://shop.example/c").kind, shell::Reply::Kind::Json);
  shell::WindowOptions other;
  for (const char* l : {"signin", "sign-i", "main"}) {
    other.label = l;
    ASSERT_TRUE(app->create_window(other));
  }
  // sign_in_window_close takes no arguments and names no window: it has to find the sign-in window
  // by its label.
  auto r = test::invoke(*app, kClose, test::json_request("sign_in_window_close", json::object()));
  EXPECT_EQ(r.value, nullptr);
  settle(*app);
  // The count covers the whole test, so the 1 is still the event from the user's closing and the
  // command added none.
  EXPECT_EQ(count(app->events(), "auth-window-closed"), 1);
  EXPECT_EQ(app->window_labels(), (std::vector<std::string>{"main", "sign-i", "signin"}));
}
