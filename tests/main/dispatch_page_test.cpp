// The dispatcher behind the real host: a page in headless chromium invokes commands over the command
// channel and gets the dispatcher's replies and error texts exactly as a handler or the table gives them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archivio/state.hpp"
#include "main/command_table.hpp"
#include "command/dispatch.hpp"
#include "shell/temp_dir.hpp"
#include "support/host_fixture.hpp"

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using shell::json;

// The page's half of the test. invoke() posts a Uint8Array as raw bytes and anything else as JSON,
// and returns {error}, {raw, length} or {value}, the shapes the checks below compare with. The
// calls run one after another, and an exception ends up in r.failure, so the closing report is
// still sent.
const char* kPageScript = R"JS(
const t = window.__TAVLO__;
async function invoke(cmd, body, headers) {
  const raw = body instanceof Uint8Array;
  const res = await fetch(t.ipc + '/invoke/' + encodeURIComponent(cmd), {
    method: 'POST',
    headers: Object.assign({'x-tavlo-token': t.token, 'content-type': raw ? 'application/octet-stream' : 'application/json'}, headers || {}),
    body: raw ? body : JSON.stringify(body)});
  if (!res.ok) return {error: await res.text()};
  if (res.headers.get('content-type') === 'application/octet-stream') {
    const b = new Uint8Array(await res.arrayBuffer());
    return {raw: Array.from(b.slice(0, 4)), length: b.length};
  }
  return {value: await res.json()};
}
(async () => {
  const r = {};
  try {
    r.guardMissing = await invoke('call_guard', {});
    r.guardOn = await invoke('call_guard', {on: true});
    r.guardOff = await invoke('call_guard', {on: false});
    r.secretNumber = await invoke('token_secret_set', {value: 5});
    r.caseDiffers = await invoke('Call_guard', {on: true});
    r.oneMore = await invoke('app_profilee', {});
    r.profile = await invoke('app_profile', {anything: [1, 2]});
    r.downloadJson = await invoke('save_download', {name: 'a.txt'});
    r.imageJson = await invoke('optimize_image', {});
    r.signInHttp = await invoke('sign_in_window', {url: 'http://shop.example/login', scheme: 'x'});
    r.download = await invoke('save_download', new TextEncoder().encode('hello'), {'x-file-name': 'r%C3%A9sum%C3%A9%2F..txt'});
    r.crash = await invoke('take_crash_report', {});
    r.image = await invoke('optimize_image', new Uint8Array([0x42, 0x4d, 1, 2]));
  } catch (e) {
    r.failure = String(e);
  }
  await invoke('report', r);
})();
)JS";

// The script's path must match the asset key given to page_assets in the test.
const char* kPage = R"(<!doctype html><html><head><title>Tavlo</title></head><body><script src="/test.js"></script></body></html>)";

}  // namespace

// The page runs its calls as soon as it loads and sends the collected results back through the
// "report" command; the checks then run on that one JSON object.
TEST(DispatchFromAPage, RepliesAndErrorTextsThroughTheCommandChannel) {
  test::ScratchDir data;
  test::ScratchDir home;
  // Copied into a string, because the pointer from getenv may not survive the setenv below.
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Set before the host starts, so that save_download resolves its folder inside the scratch home.
  // Clearing XDG_CONFIG_HOME keeps the machine's own settings from naming another one.
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");

  auto state = std::make_shared<archivio::Archivio>();
  static const shell::Manifest manifest = [] {
    shell::Manifest m = test::page_manifest("test.tavlo.dispatch");
    m.main_window.width = 800;
    m.main_window.height = 600;
    return m;
  }();
  test::PageHost host(test::page_host_settings(data.path()));
  host.builder().manage(state);
  // Hands each request on to the real dispatcher, so names are looked up in the real command
  // table.
  host.on_command([](shell::App& app, shell::Request& r, shell::Responder& respond) {
    return cmd::dispatch_command(app, r, respond);
  });
  auto started = host.start(manifest, test::page_assets(kPage, {{"/test.js", {"text/javascript", kPageScript}}}));
  ASSERT_TRUE(started.has_value()) << started.error();
  auto report = host.report_then_stop(40s);
  // Put back before the checks, since a failing ASSERT below leaves the function at once.
  setenv("HOME", old_home.c_str(), 1);
  ASSERT_TRUE(report.has_value()) << "the page never reported";
  const json r = *report;
  // After an exception in the script the later keys are absent, so there is no point in going on.
  ASSERT_FALSE(r.contains("failure")) << r.dump();

  EXPECT_EQ(r["guardMissing"]["error"],
            "invalid args `on` for command `call_guard`: command call_guard missing required key on");
  // A success without a value reaches the page as JSON null.
  EXPECT_EQ(r["guardOn"], json({{"value", nullptr}}));
  EXPECT_EQ(r["guardOff"], json({{"value", nullptr}}));
  const std::string secret = r["secretNumber"]["error"];
  EXPECT_TRUE(secret.starts_with("invalid args `value` for command `token_secret_set`: ")) << secret;
  // Names must match exactly: a different case or one extra letter is an unknown command.
  EXPECT_EQ(r["caseDiffers"]["error"], "Command Call_guard not found");
  EXPECT_EQ(r["oneMore"]["error"], "Command app_profilee not found");
  // The unknown key "anything" in the body does not cause an error.
  EXPECT_EQ(r["profile"], json({{"value", nullptr}}));
  // Both commands want bytes and refuse JSON, each with its own text.
  EXPECT_EQ(r["downloadJson"]["error"], "expected the file's bytes");
  EXPECT_EQ(r["imageJson"]["error"], "serve il contenuto dell'immagine");
  EXPECT_EQ(r["signInHttp"]["error"], "Not a web address: http://shop.example/login");
  // %2F decodes to a slash, which the name cleaner turns into an underscore; the dots stay because
  // they are not at either end. The folder is ~/Downloads, as the scratch home has no user-dirs
  // file.
  EXPECT_EQ(r["download"]["value"], (home / "Downloads" / "r\xC3\xA9sum\xC3\xA9_..txt").string());
  EXPECT_EQ(r["crash"], json({{"value", nullptr}}));
  // A damaged BMP: the decoder's text, from the blocking pool.
  EXPECT_TRUE(r["image"]["error"].get<std::string>().starts_with("BMP: ")) << r["image"].dump();
}

}  // namespace tavlo
