// A user's close of the application's window, as the window manager delivers it (Alt+F4 under openbox
// on Xvfb, typed with xdotool), reaches the page as a close request that it may hold back; a reload
// from the keyboard is not a close. The real host with Debian's chromium in a real window.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/desktop.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the page said, in order.
class Said {
 public:
  void push(std::string command, json args) {
    std::lock_guard lock(mu_);
    items_.emplace_back(std::move(command), std::move(args));
    cv_.notify_all();
  }
  // The next thing said, or nothing within `limit`.
  std::optional<std::pair<std::string, json>> next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, json>> items_;
};

// Types `keys` into the window titled "Tavlo" (the window manager may show the browser's name after it),
// as a user would.
bool type_into_window(TestDesktop& desktop, const std::string& keys) {
  return desktop.run("/usr/bin/xdotool",
                     {"search", "--sync", "--onlyvisible", "--name", "^Tavlo( - .*)?$", "windowactivate", "--sync", "key", keys});
}

TEST(PageClose, AUsersCloseIsAskedOfThePageAndAReloadIsNot) {
  if (!page_tools_present() || !TestDesktop::tools_present() || !fs::exists("/usr/bin/xdotool"))
    GTEST_SKIP() << "needs the interface's node modules, chromium, Xvfb, openbox and xdotool";
  TempDir work;
  auto page = build_page(fs::path(TAVLO_SOURCE_DIR) / "tests/shell_plugins/page_close/entry.ts", work.path());
  ASSERT_TRUE(page.has_value()) << page.error();
  TestDesktop desktop;
  ASSERT_TRUE(desktop.ok()) << "Xvfb or openbox did not start";

  Said said;
  PageHost host(page_host_settings(work / "data", false));
  host.builder().command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  host.on_command([&said](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command != "ready" && r.command != "close_asked") return false;
    said.push(r.command, *r.json_body());
    respond(shell::Reply::ok(nullptr));
    return true;
  });
  shell::Manifest manifest = page_manifest("test.tavlo.close");
  auto started = host.start(manifest, page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                                  {{"/page.js", {"text/javascript", page->script}}}));
  ASSERT_TRUE(started.has_value()) << started.error();
  shell::App& app = host.app();
  auto first = said.next(30s);
  ASSERT_TRUE(first && first->first == "ready") << "the page did not load";
  EXPECT_EQ(first->second["loads"], 1);

  // F5 reloads the page; nobody is asked about closing.
  ASSERT_TRUE(type_into_window(desktop, "F5"));
  auto reloaded = said.next(20s);
  ASSERT_TRUE(reloaded.has_value()) << "nothing after F5";
  EXPECT_EQ(reloaded->first, "ready");
  EXPECT_EQ(reloaded->second["loads"], 2);

  // The first close is held back by the page; the window stays.
  ASSERT_TRUE(type_into_window(desktop, "alt+F4"));
  auto asked = said.next(20s);
  ASSERT_TRUE(asked.has_value()) << "the close never reached the page";
  EXPECT_EQ(asked->first, "close_asked");
  EXPECT_EQ(asked->second["asked"], 1);
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(app.has_window("main"));
  EXPECT_FALSE(said.next(0ms).has_value());

  // The second one the page lets go: the window closes.
  ASSERT_TRUE(type_into_window(desktop, "alt+F4"));
  auto again = said.next(20s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->second["asked"], 2);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !app.has_window("main");
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "the window stayed after the page let it close";
  host.stop();
}

}  // namespace
}  // namespace tavlo::test
