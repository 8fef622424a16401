// The real host with a headless chromium: pages from an asset server under a content security policy,
// commands, raw bodies, channels and events through the loopback channel, and the navigation filter of a
// remote window following redirects to a custom scheme.
#include "shell/host.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <mutex>

#include "shell/temp_dir.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::shell {
namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

const Manifest& host_manifest() {
  static const Manifest m = [] {
    Manifest m = test::page_manifest("test.tavlo.host");
    m.main_window.min_width = 1200;
    m.main_window.min_height = 660;
    m.deep_link_schemes = {"shop.484202766105.app"};
    return m;
  }();
  return m;
}

// The page's script: every result goes back in one "report" command.
const char* kPageScript = R"JS(
const t = window.__TAVLO__;
async function invoke(cmd, body, headers) {
  const raw = body instanceof Uint8Array;
  const res = await fetch(t.ipc + '/invoke/' + encodeURIComponent(cmd), {
    method: 'POST',
    headers: Object.assign({'x-tavlo-token': t.token, 'content-type': raw ? 'application/octet-stream' : 'application/json'}, headers || {}),
    body: raw ? body : JSON.stringify(body)});
  if (!res.ok) throw new Error(await res.text());
  return res.headers.get('content-type') === 'application/octet-stream' ? new Uint8Array(await res.arrayBuffer()) : res.json();
}
(async () => {
  const results = {tavlo: !!t, label: t && t.label, inlineRan: !!window.inlineRan};
  const channels = {}, events = [];
  window.__tavloListen((batch) => {
    for (const [kind, a, b] of batch) {
      if (kind === 'c') (channels[a] = channels[a] || []).push(b);
      else events.push([a, b]);
    }
  });
  try {
    results.echo = await invoke('echo', {value: 'héllo'});
    try { await invoke('no_such', {}); } catch (e) { results.notFound = e.message; }
    const bytes = new Uint8Array(1 << 20);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
    const back = await invoke('echo_raw', bytes, {'x-file-name': 'a%20b'});
    results.rawIntact = back.length === bytes.length && back.every((v, i) => v === bytes[i]);
    results.streamed = await invoke('stream', {count: 3000, onEvent: {__tavloChannel: 7}});
    for (let i = 0; i < 200 && (channels[7] || []).length < 3000; i++) await new Promise(r => setTimeout(r, 25));
    const got = channels[7] || [];
    results.channelCount = got.length;
    results.channelOrdered = got.every((m, i) => m.i === i);
    await invoke('emit', {});
    for (let i = 0; i < 200 && events.length === 0; i++) await new Promise(r => setTimeout(r, 25));
    results.events = events;
    try { await fetch('https://other.example/x'); results.otherFetch = 'allowed'; } catch (e) { results.otherFetch = 'refused'; }
  } catch (e) {
    results.error = String(e);
  }
  await invoke('report', results);
})();
)JS";

const char* kPage = R"(<!doctype html><html><head><title>Tavlo</title></head><body>
<script>window.inlineRan = true;</script><script src="/test.js"></script></body></html>)";

AssetServer test_assets() { return test::page_assets(kPage, {{"/test.js", {"text/javascript", kPageScript}}}); }

// Redirects: /start -> /next -> the custom scheme; /page answers a page.
test::LoopbackServer::Serve redirects() {
  return test::one_request_each([](const test::StringRequest& req) {
    http::response<http::string_body> res{http::status::found, 11};
    if (req.target() == "/start") res.set(http::field::location, "/next");
    else if (req.target() == "/next") res.set(http::field::location, "shop.484202766105.app://callback?code=abc&state=s1");
    else {
      res.result(http::status::ok);
      res.set(http::field::content_type, "text/html");
      res.body() = "<title>remote</title>";
    }
    return res;
  });
}

struct Recorded {
  std::mutex mu;
  std::vector<std::string> navigations;
  std::vector<std::pair<std::string, WindowEvent>> window_events;
};

TEST(Host, ServesPagesAndCarriesCommandsChannelsAndEvents) {
  test::ScratchDir data;
  Recorded rec;
  test::PageHost host(test::page_host_settings(data.path()));
  host.builder().on_window_event([&](App&, const std::string& label, WindowEvent ev) {
    std::lock_guard lock(rec.mu);
    rec.window_events.push_back({label, ev});
  });
  host.on_command([](App& app, Request& r, Responder& respond) {
    if (r.command == "echo") respond(Reply::ok((*r.json_body())["value"]));
    else if (r.command == "echo_raw") {
      auto name = r.header("x-file-name");
      if (!name || *name != "a%20b") respond(Reply::fail("header lost"));
      else respond(Reply::raw(*r.raw_body()));
    } else if (r.command == "stream") {
      auto ch = app.channel(r.window, (*r.json_body())["onEvent"]);
      if (!ch) return respond(Reply::fail(ch.error())), true;
      int n = (*r.json_body())["count"];
      std::thread([ch = *ch, n, respond] {
        for (int i = 0; i < n; ++i) ch.send({{"i", i}, {"pad", std::string(150, 'p')}});
        respond(Reply::ok(n));
      }).detach();
    } else if (r.command == "emit") {
      app.emit("hello", {{"to", "all"}});
      respond(Reply::ok(nullptr));
    } else {
      return false;
    }
    return true;
  });
  auto started = host.start(host_manifest(), test_assets());
  ASSERT_TRUE(started.has_value()) << started.error();
  App& app = host.app();

  auto report = host.wait_report(40s);
  if (!report) {
    host.stop(1);
    FAIL() << "the page never reported";
  }
  json r = *report;
  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_TRUE(r["tavlo"].get<bool>());
  EXPECT_EQ(r["label"], "main");
  EXPECT_FALSE(r["inlineRan"].get<bool>()) << "the policy let an unhashed inline script run";
  EXPECT_EQ(r["echo"], "héllo");
  EXPECT_EQ(r["notFound"], "Command no_such not found");
  EXPECT_TRUE(r["rawIntact"].get<bool>());
  EXPECT_EQ(r["streamed"], 3000);
  EXPECT_EQ(r["channelCount"], 3000);
  EXPECT_TRUE(r["channelOrdered"].get<bool>());
  EXPECT_EQ(r["events"], json::parse(R"([["hello", {"to": "all"}]])"));
  EXPECT_EQ(r["otherFetch"], "refused");

  // A remote window: every address it is sent to reaches the filter, the redirect to the callback
  // scheme included, which is refused.
  test::LoopbackServer server(redirects());
  const std::string start = fmt::format("http://127.0.0.1:{}/start", server.port());
  std::promise<void> callback_seen;
  WindowOptions o;
  o.label = "sign-in-1";
  o.url = start;
  o.remote = true;
  o.title = "Accedi";
  o.width = 520;
  o.height = 760;
  o.navigation_filter = [&](const std::string& url) {
    std::lock_guard lock(rec.mu);
    rec.navigations.push_back(url);
    if (url.rfind("shop.484202766105.app:", 0) == 0) {
      callback_seen.set_value();
      return false;
    }
    return url.rfind("http://127.0.0.1:", 0) == 0;
  };
  auto created = app.create_window(o);
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_EQ(callback_seen.get_future().wait_for(20s), std::future_status::ready);
  {
    std::lock_guard lock(rec.mu);
    ASSERT_FALSE(rec.navigations.empty());
    EXPECT_EQ(rec.navigations.front(), start);
    EXPECT_EQ(rec.navigations.back(), "shop.484202766105.app://callback?code=abc&state=s1");
    EXPECT_EQ(std::count(rec.navigations.begin(), rec.navigations.end(), rec.navigations.back()), 1);
  }
  auto labels = app.window_labels();
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "sign-in-1"}));

  // A close request with nobody holding it back destroys the window.
  ASSERT_TRUE(app.close_window("sign-in-1").has_value());
  for (int i = 0; i < 200 && app.has_window("sign-in-1"); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_FALSE(app.has_window("sign-in-1"));
  {
    std::lock_guard lock(rec.mu);
    std::vector<std::pair<std::string, WindowEvent>> want = {{"sign-in-1", WindowEvent::CloseRequested},
                                                             {"sign-in-1", WindowEvent::Destroyed}};
    std::vector<std::pair<std::string, WindowEvent>> got;
    for (auto& e : rec.window_events)
      if (e.first == "sign-in-1") got.push_back(e);
    EXPECT_EQ(got, want);
  }

  host.stop();
  EXPECT_TRUE(std::filesystem::exists(data / ".window-state.json"));
}

// What each descriptor of a process refers to ("socket:[123]", "pipe:[45]", a path), by number.
std::map<int, std::string> open_files(int pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec) out[std::stoi(e.path().filename().string())] = target.string();
  }
  return out;
}

// The browser holds what it was given (its input and output, the two ends of the protocol pipe as 3
// and 4) and nothing else of ours: no listening socket of the command channel, no connection, no pipe.
TEST(Host, TheBrowserInheritsOnlyWhatItIsGiven) {
  test::ScratchDir data;
  Builder b;
  b.settings(test::page_host_settings(data.path(), true, {}));
  std::promise<void> ready;
  Context ctx{&host_manifest(), test_assets()};
  auto host = b.build(ctx, {"tavlo"});
  ASSERT_TRUE(host.has_value());
  App& app = (*host)->app();
  auto done = std::async(std::launch::async, [&] {
    return (*host)->run([&](App&, RunEvent e, ExitRequest*) {
      if (e == RunEvent::Ready) ready.set_value();
    });
  });
  bool started = ready.get_future().wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(started);
  int pid = web_view_pid(app);
  ASSERT_GT(pid, 0);
  auto ours = open_files(::getpid());
  auto theirs = open_files(pid);
  std::set<std::string> shared_kinds;  // what only inheritance could give both
  for (auto& [fd, what] : ours)
    if (what.starts_with("socket:") || what.starts_with("pipe:")) shared_kinds.insert(what);  // unique inodes
  for (auto& [fd, what] : theirs) {
    if (fd <= 4) continue;  // given: /dev/null, and the protocol pipe
    EXPECT_EQ(shared_kinds.count(what), 0u) << "the browser holds our " << what << " as fd " << fd;
  }
  app.request_exit(0);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
}

// A frozen browser (SIGSTOP) answers nothing: window calls wait for it without holding a thread, so the
// runtime and the main loop go on with other work at once, and each call ends with its time-out failure.
TEST(Host, WindowCallsOnAStoppedBrowserHoldNoThread) {
  test::ScratchDir data;
  Builder b;
  b.settings(test::page_host_settings(data.path(), true, {}));
  std::promise<void> ready;
  Context ctx{&host_manifest(), test_assets()};
  auto host = b.build(ctx, {"tavlo"});
  ASSERT_TRUE(host.has_value());
  App& app = (*host)->app();
  auto done = std::async(std::launch::async, [&] {
    return (*host)->run([&](App&, RunEvent e, ExitRequest*) {
      if (e == RunEvent::Ready) ready.set_value();
    });
  });
  ASSERT_EQ(ready.get_future().wait_for(30s), std::future_status::ready);
  const int pid = web_view_pid(app);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(app.inner_rect("main").has_value());  // the running browser answers
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Twice as many waiting calls as the runtime has threads.
  constexpr int kCalls = 8;
  std::mutex mu;
  std::vector<std::string> failures;
  std::promise<void> all;
  int left = kCalls;
  for (int i = 0; i < kCalls; ++i)
    boost::asio::co_spawn(app.runtime(), app.async_inner_rect("main"),
                          [&](std::exception_ptr, std::expected<PhysicalRect, std::string> r) {
                            std::lock_guard lock(mu);
                            failures.push_back(r ? std::string("answered") : r.error());
                            if (--left == 0) all.set_value();
                          });
  // Work queued after the calls runs while they wait.
  for (auto* loop : {&app.runtime(), &app.main_loop()}) {
    std::promise<void> ran;
    boost::asio::post(*loop, [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
  }
  const auto finished = all.get_future().wait_for(60s);
  ::kill(pid, SIGCONT);
  ASSERT_EQ(finished, std::future_status::ready);
  ASSERT_EQ(failures.size(), static_cast<std::size_t>(kCalls));
  for (const auto& f : failures) EXPECT_EQ(f, "no answer from the browser to Browser.getWindowBounds");
  app.request_exit(0);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
}

// Commands still waiting when the application ends hold their replies, and with them their connections
// to the command channel, until the loops that hold them go: the channel must outlive those loops. Freed
// memory is overwritten here, so a connection that reached a channel already gone would hang or crash
// instead of passing by luck.
TEST(Host, RepliesStillWaitingAtTheEndGoBeforeTheChannel) {
  ASSERT_EQ(mallopt(M_PERTURB, 0xa5), 1);
  test::ScratchDir data;
  Builder b;
  b.settings(test::page_host_settings(data.path(), true));
  // Fewer than the six connections the browser opens to one host at once (seven held requests never all
  // arrive): at six, the last one waits on any other connection the page has to the channel meanwhile.
  constexpr int kHeld = 4;
  std::mutex mu;
  int held = 0;
  std::promise<void> all_held;
  b.invoke_handler([&](App& app, Request& r, Responder& respond) {
    if (r.command != "hold") return false;
    // Answered in an hour: only the end of the application ends the wait.
    auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime(), std::chrono::hours(1));
    timer->async_wait([timer, respond = std::move(respond)](const boost::system::error_code&) {
      respond(Reply::ok(nullptr));
    });
    std::lock_guard lock(mu);
    if (++held == kHeld) all_held.set_value();
    return true;
  });
  const std::string script = fmt::format(R"JS(
const t = window.__TAVLO__;
for (let i = 0; i < {}; i++)
  fetch(t.ipc + '/invoke/hold', {{method: 'POST', headers: {{'x-tavlo-token': t.token, 'content-type': 'application/json'}}, body: '{{}}'}});
)JS", kHeld);
  Context ctx{&host_manifest(), test::page_assets(kPage, {{"/test.js", {"text/javascript", script}}})};
  auto built = b.build(ctx, {"tavlo"});
  ASSERT_TRUE(built.has_value()) << built.error();
  std::shared_ptr<Host> host = std::move(*built);
  App& app = host->app();
  auto run = std::async(std::launch::async, [h = host.get()] { return h->run([](App&, RunEvent, ExitRequest*) {}); });
  const bool holding = all_held.get_future().wait_for(40s) == std::future_status::ready;
  app.request_exit(0);
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  ASSERT_TRUE(holding) << "the page's commands never arrived: " << [&] {
    std::lock_guard lock(mu);
    return held;
  }() << " of " << kHeld;

  // The last owner lets the host go on a thread of its own, so that a hang shows as a failure.
  auto gone = std::make_shared<std::promise<void>>();
  auto gone_future = gone->get_future();
  std::thread([host = std::move(host), gone]() mutable {
    host.reset();
    gone->set_value();
  }).detach();
  EXPECT_EQ(gone_future.wait_for(30s), std::future_status::ready) << "ending the host hung on a waiting reply";
  mallopt(M_PERTURB, 0);
}

TEST(Host, TheBrowsersEndEndsTheLoop) {
  test::ScratchDir data;
  Builder b;
  b.settings(test::page_host_settings(data.path(), true, {}));
  std::vector<RunEvent> events;
  std::promise<void> ready;
  Context ctx{&host_manifest(), test_assets()};
  auto host = b.build(ctx, {"tavlo"});
  ASSERT_TRUE(host.has_value());
  App& app = (*host)->app();
  auto done = std::async(std::launch::async, [&] {
    return (*host)->run([&](App&, RunEvent e, ExitRequest* r) {
      events.push_back(e);
      if (e == RunEvent::Ready) ready.set_value();
      if (r) r->prevent();  // cannot hold the exit back once the web view is gone
    });
  });
  bool started = ready.get_future().wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(started);
  // The browser goes away under the application (a crash, or its last window closed).
  int pid = web_view_pid(app);
  EXPECT_GT(pid, 0);
  if (started && pid > 0) ::kill(pid, SIGKILL);
  bool ended = done.wait_for(30s) == std::future_status::ready;
  if (!ended) app.request_exit(1);
  ASSERT_TRUE(ended);
  EXPECT_EQ(done.get(), 0);
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::Ready, RunEvent::ExitRequested, RunEvent::Exit}));
}

}  // namespace
}  // namespace tavlo::shell

namespace tavlo::shell {
namespace {

TEST(DesktopLanguages, TheFirstVariableThatNamesALanguageGivesTheList) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{"LANG", "it_IT.UTF-8"}}, {"it-IT", "it"}},
      {{{"LANG", "de_AT.ISO-8859-1@euro"}}, {"de-AT", "de"}},
      {{{"LANGUAGE", "fr_CH:fr:en_US"}, {"LANG", "it_IT.UTF-8"}}, {"fr-CH", "fr", "en-US", "en"}},
      {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "en_US"}}, {"pt-BR", "pt"}},
      {{{"LC_MESSAGES", "es_419.UTF-8"}, {"LANG", "en_US"}}, {"es-419", "es"}},
      // "C" and "POSIX" name no language; an empty or malformed value neither: the next variable decides.
      {{{"LANGUAGE", ""}, {"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "nl_NL"}}, {"nl-NL", "nl"}},
      {{{"LANGUAGE", "::x:Italian:it_italy"}, {"LANG", "sv_SE"}}, {"sv-SE", "sv"}},
      {{{"LANG", "C"}}, {}},
      {{}, {}},
  };
  for (const auto& k : cases) {
    auto env = [&](const char* name) -> const char* {
      auto it = k.env.find(name);
      return it == k.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(desktop_languages(env), k.want) << testing::PrintToString(k.env);
  }
}

}  // namespace
}  // namespace tavlo::shell
