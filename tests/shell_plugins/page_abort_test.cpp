// A page that stops reading a body stops the transfer: from a real page in the application's window
// (the real host with Debian's chromium, headless), the interface's fetch wrapper cancels one endless
// download through the body's reader and two through their AbortSignal (one while reading the whole
// body at once), and the loopback HTTPS server sees every connection end.
#include <gtest/gtest.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PageAbort, StoppingTheBodyEndsTheTransfer) {
  if (!page_tools_present()) GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work;
  auto page = build_page(fs::path(TAVLO_SOURCE_DIR) / "tests/shell_plugins/page_abort/entry.ts", work.path());
  ASSERT_TRUE(page.has_value()) << page.error();

  EndlessServer endless;
  const std::string config = json{{"endless", endless.url("/endless")}}.dump();
  PageHost host(page_host_settings(work / "data"));
  host.builder().command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  shell::Manifest manifest = page_manifest("test.tavlo.abort");
  auto started = host.start(manifest, page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                                  {{"/page.js", {"text/javascript", page->script}},
                                                   {"/config.json", {"application/json", config}}}));
  ASSERT_TRUE(started.has_value()) << started.error();
  auto report = host.wait_report(40s);
  // All three transfers end while the page is still open: nothing but the page's stop ends them.
  bool ended = report && endless.wait_ended(3, 20s);
  host.stop();

  ASSERT_TRUE(report.has_value()) << "the page never reported";
  const json& r = *report;
  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["firstPart"], true);
  EXPECT_EQ(r["cancelled"], true);
  EXPECT_EQ(r["firstPart2"], true);
  EXPECT_EQ(r["aborted"], "AbortError");
  EXPECT_EQ(r["aborted3"], "AbortError");
  EXPECT_TRUE(ended) << "the server still sends after the page stopped reading";
}

}  // namespace
}  // namespace tavlo::test
