#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <boost/asio.hpp>
#include <thread>

#include "env.hpp"
#include "support/processes.hpp"
#include "preview/preview_runner.hpp"

using namespace tavlo;
using namespace tavlo::test;
using shell::Reply;
using namespace std::chrono_literals;

namespace {
const fs::path kFixtures = fs::path(TAVLO_SOURCE_DIR) / "tests/fixtures/projects";

// Every preview message, parsed, of one channel (the channel carries compact JSON texts).
std::vector<json> parsed(const std::vector<json>& msgs) {
  std::vector<json> out;
  for (auto& m : msgs) out.push_back(json::parse(m.get<std::string>()));
  return out;
}
// Takes the channel's raw entries, because wait_channel calls it directly; contains_line and
// install_exit want the output of parsed.
bool has_exit(const std::vector<json>& msgs) {
  for (auto& m : msgs)
    if (json::parse(m.get<std::string>())["type"] == "exit") return true;
  return false;
}

// Polls for about five seconds (100 rounds of 50 ms). A zombie counts as gone: it has ended, but
// kill still finds it until its parent collects it.
bool process_gone(int pid) {
  for (int i = 0; i < 100; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the program name, which stands in parentheses and may hold some
    // itself, so the last one counts. In "41 (a) b) Z 1" it is at index 8 and the state at 10.
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int http_status(const std::string& url) {
  // http://localhost:PORT/ -> the fixture listens on 127.0.0.1.
  auto colon = url.rfind(':');
  std::string port = url.substr(colon + 1);
  port = port.substr(0, port.find('/'));
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))});
  // HTTP/1.0 without keep-alive has the server close the connection after its answer, which is
  // what ends the read below.
  std::string req = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
  boost::asio::write(s, boost::asio::buffer(req));
  std::string resp;
  boost::system::error_code ec;
  // Reading to the end finishes with an end-of-file error even when all went well; ec takes it so
  // that nothing is thrown.
  boost::asio::read(s, boost::asio::dynamic_buffer(resp), ec);
  // "HTTP/1.1 200" is 12 characters, with the code at index 9. Anything shorter has no status and
  // gives 0.
  if (resp.size() < 12) return 0;
  return std::stoi(resp.substr(9, 3));
}

// Processes whose working folder is `dir` (the preview's tree runs there).
std::vector<int> processes_in(const fs::path& dir) {
  std::vector<int> out;
  for (auto& e : fs::directory_iterator("/proc")) {
    int pid = std::atoi(e.path().filename().c_str());
    // Entries that are not processes, such as "self", turn into 0 and are passed over.
    if (pid <= 0) continue;
    std::error_code ec;
    auto cwd = fs::read_symlink(e.path() / "cwd", ec);
    // A process that ended meanwhile, or whose link may not be read, is left out. The folder must
    // match exactly, so a process in a subfolder is not counted.
    if (!ec && cwd == dir) out.push_back(pid);
  }
  return out;
}

struct PreviewEnv : ProjectEnv {
  // Copied when the environment is made, before a test changes PATH.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ~PreviewEnv() {
    // Also reached when a failed ASSERT leaves a test early with its previews still running.
    preview::stop_all_previews();
    // Every run ends before the application goes: a run's last message is sent on the runtime, which must
    // not be the thread that lets the application go.
    EXPECT_TRUE(eventually([] { return preview::preview_runs() == 0; }, 30s));
    ::setenv("PATH", old_path.c_str(), 1);
    ::unsetenv("STANDIN_MODE");
    ::unsetenv("STANDIN_EXIT");
  }
  void standins_first() { ::setenv("PATH", ((kFixtures / "bin").string() + ":" + old_path).c_str(), 1); }
  std::string project(const std::string& name) {
    auto p = create("Acme", name);
    return p;
  }
  // Returns the channel object when the preview started, or the error text as a JSON string;
  // callers tell them apart with is_object or compare with the expected text.
  json start(const std::string& path, const std::string& kind, json store = nullptr) {
    json ch = app->new_channel();
    auto r = call("preview_start", {{"path", path}, {"kind", kind}, {"store", store}, {"events", ch}});
    if (r.kind == Reply::Kind::Error) return r.error;
    EXPECT_EQ(r.value, nullptr);
    return ch;
  }
  std::uint64_t id(const json& ch) { return ch[shell::Channel::key].get<std::uint64_t>(); }
  std::vector<json> until_exit(const json& ch, std::chrono::milliseconds t = 30s) {
    return parsed(app->wait_channel(id(ch), has_exit, t));
  }
  // pred gets parsed messages, while wait_channel works on raw ones, so the channel's texts are
  // parsed again at each check.
  std::vector<json> until(const json& ch, const std::function<bool(const std::vector<json>&)>& pred) {
    return parsed(app->wait_channel(id(ch), [&](const std::vector<json>& m) { return pred(parsed(m)); }, 30s));
  }
  // The null reply does not tell whether anything was running, since a path never started gets it
  // too. The end shows only in the exit message.
  void stop(const std::string& path) { EXPECT_EQ(call("preview_stop", {{"path", path}}).value, nullptr); }
};

// The whole text must match, not a part of it.
bool contains_line(const std::vector<json>& msgs, const std::string& text) {
  for (auto& m : msgs)
    if (m["type"] == "line" && m["text"] == text) return true;
  return false;
}

// The exit message of a preview that ended in its install step. Both of the install's streams are read
// to their end before the step ends, so nothing comes after the exit.
json install_exit(const std::vector<json>& msgs) {
  // Without an exit the result is null, which fails the caller's comparison. A message after the
  // exit is reported without ending the test, so the exit itself is still checked.
  auto exit = std::find_if(msgs.begin(), msgs.end(), [](const json& m) { return m["type"] == "exit"; });
  if (exit == msgs.end()) return nullptr;
  for (auto later = exit + 1; later != msgs.end(); ++later) ADD_FAILURE() << "after the exit: " << *later;
  return *exit;
}

std::size_t thread_count() {
  std::size_t n = 0;
  // The kernel keeps one entry here per thread of this process.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}
}  // namespace

TEST(PreviewUrl, FindLocalUrlTable) {
  // A localhost address wins over an earlier 127.0.0.1. Colour codes are dropped first, so a port
  // split by them is joined again. The address ends at a blank, the no-break space included;
  // closing punctuation such as ")." or a comma is cut off, but a "]" inside stays. An address
  // without a port is still returned, and https does not count.
  struct Case { std::string line; std::optional<std::string> url; } cases[] = {
      {"  Local:   http://localhost:4321/", "http://localhost:4321/"},
      {"(see http://127.0.0.1:5173).", "http://127.0.0.1:5173"},
      {"Ready at http://localhost:3000, press h for help", "http://localhost:3000"},
      {"http://127.0.0.1:3000 and http://localhost:3000", "http://localhost:3000"},
      {"\x1b[36mhttp://localhost:\x1b[1m5173\x1b[22m/", "http://localhost:5173/"},
      {"http://localhost: ready", "http://localhost:"},
      {"at http://[::1]:8080/x]y 'q'", "http://[::1]:8080/x]y"},
      {"\"http://localhost:1/\"", "http://localhost:1/"},
      {"http://localhost:2/\u00a0more", "http://localhost:2/"},
      {"https://localhost:3/ only", std::nullopt},
      {"nothing here", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(preview::find_local_url(c.line), c.url) << c.line;
}

TEST(PreviewStart, PackageManagerFromLockFiles) {
  TempDir d;
  // The order is pnpm, yarn, bun, then npm, which is also the answer when there is no lock file.
  struct Case { std::vector<std::string> files; std::string pm; } cases[] = {
      {{}, "npm"},
      {{"package-lock.json"}, "npm"},
      {{"bun.lock"}, "bun"},
      {{"bun.lockb", "bun.lock"}, "bun"},
      {{"yarn.lock", "bun.lock"}, "yarn"},
      {{"pnpm-lock.yaml", "yarn.lock", "bun.lockb"}, "pnpm"},
  };
  int n = 0;
  for (auto& c : cases) {
    // A folder per case, so lock files of earlier cases do not count.
    fs::path dir = d / std::to_string(n++);
    fs::create_directories(dir);
    for (auto& f : c.files) write_text(dir / f, "");
    EXPECT_EQ(preview::package_manager(dir), c.pm);
  }
}

TEST(PreviewStart, Refusals) {
  PreviewEnv env;
  auto p = env.project("Sito");
  auto q = env.project("Vuoto");
  // p has all that a node preview needs, so its refusals below come from the kind or the store
  // alone. q has no package.json.
  write_text(p + "/package.json", "{}");
  write_text(p + "/bun.lockb", "");
  fs::create_directories(p + "/node_modules");
  // The kind is matched with its case. A store must be a bare host with a name before
  // .myshopify.com: no scheme, path or blank.
  struct Case { std::string path, kind; json store; std::string error; } cases[] = {
      {p, "Node", nullptr, "anteprima non prevista: Node"},
      {p, "static", nullptr, "anteprima non prevista: static"},
      {q, "node", nullptr, "il progetto non ha ancora un package.json: fai partire prima il build"},
      {"relative", "node", nullptr, "progetto non valido: relative"},
      {p, "shopify", nullptr, "serve il dominio .myshopify.com del negozio"},
      {p, "shopify", "https://shop.myshopify.com", "serve il dominio .myshopify.com del negozio"},
      {p, "shopify", "shop.myshopify.com/admin", "serve il dominio .myshopify.com del negozio"},
      {p, "shopify", "shop.example.com", "serve il dominio .myshopify.com del negozio"},
      {p, "shopify", ".myshopify.com", "serve il dominio .myshopify.com del negozio"},
      {p, "shopify", "sh op.myshopify.com", "serve il dominio .myshopify.com del negozio"},
  };
  for (auto& c : cases) EXPECT_EQ(env.start(c.path, c.kind, c.store), json(c.error)) << c.kind << " " << c.store;
  // A refused start leaves nothing registered: the same path can start at once.
  env.standins_first();
  ::setenv("STANDIN_MODE", "sleep", 1);
  auto ch = env.start(p, "node");
  ASSERT_TRUE(ch.is_object()) << ch;
  EXPECT_EQ(env.start(p, "node"), json("l'anteprima è già avviata"));
  EXPECT_EQ(env.call("preview_stop", {{"path", "/never/started"}}).value, nullptr);
  // Waits until the server is up, so the stop meets a running process and the exit code is
  // predictable.
  env.until(ch, [](const std::vector<json>& m) { return contains_line(m, "stand-in bun at http://localhost:4321/"); });
  env.stop(p);
  auto msgs = env.until_exit(ch);
  // 137 is 128 + 9, the usual shell code for a process ended by SIGKILL.
  EXPECT_EQ(msgs.back(), (json{{"type", "exit"}, {"code", 137}, {"stopped", true}}));
  // The exit message comes after the entry is gone.
  auto again = env.start(p, "node");
  EXPECT_TRUE(again.is_object()) << again;
  env.stop(p);
  // Stopped before or after its server started: either way one exit, marked stopped.
  EXPECT_EQ(env.until_exit(again).back()["stopped"], true);
}

// The fixture served through real npm: install, address, HTTP 200, output kinds, and a stop that ends
// the whole process group, the grandchild holding the pipes included.
TEST(PreviewRun, NodeFixtureEndToEnd) {
  PreviewEnv env;
  auto p = env.project("Sito");
  fs::copy(kFixtures / "node-server", p, fs::copy_options::recursive);
  auto ch = env.start(p, "node");
  ASSERT_TRUE(ch.is_object()) << ch;
  auto msgs = env.until(ch, [](const std::vector<json>& m) {
    return contains_line(m, "after the bad line") || contains_line(m, "done") || (!m.empty() && m.back()["type"] == "exit");
  });
  msgs = env.until(ch, [](const std::vector<json>& m) { return contains_line(m, "done"); });
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.front(), (json{{"type", "step"}, {"step", "install"}}));
  std::vector<json> urls;
  std::size_t dev_at = 0, url_at = 0;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    if (msgs[i]["type"] == "url") urls.push_back(msgs[i]), url_at = i;
    if (msgs[i] == json{{"type", "step"}, {"step", "dev"}}) dev_at = i;
  }
  // Exactly one address, so url_at is the place of that message and the line after it can be
  // checked.
  ASSERT_EQ(urls.size(), 1u);
  ASSERT_GT(url_at, dev_at);
  std::string url = urls[0]["url"];
  EXPECT_TRUE(url.starts_with("http://localhost:")) << url;
  EXPECT_TRUE(url.ends_with("/")) << url;
  // The url message comes just before the line that holds it; that line keeps its colours.
  EXPECT_NE(msgs[url_at + 1]["text"].get<std::string>().find("\x1b[36m"), std::string::npos);
  EXPECT_EQ(http_status(url), 200);
  // A line of 20000 characters must arrive whole, in one message.
  EXPECT_TRUE(contains_line(msgs, std::string(20000, 'x')));
  // The carriage return is removed along with the line feed.
  EXPECT_TRUE(contains_line(msgs, "crlf line"));
  // An empty line of output is still a message.
  EXPECT_TRUE(contains_line(msgs, ""));
  EXPECT_TRUE(fs::exists(p + "/node_modules/local-dep"));

  // Messages are compact JSON with their keys in byte order.
  auto raw = env.app->channel_messages(env.id(ch));
  // Compared as raw text, because parsing would hide the key order and any spaces.
  EXPECT_EQ(raw.front().get<std::string>(), R"({"step":"install","type":"step"})");

  int grandchild = std::stoi(read_text(p + "/grandchild.pid"));
  ASSERT_GT(grandchild, 0);
  // Must be alive now, or finding it gone after the stop would prove nothing.
  EXPECT_EQ(::kill(grandchild, 0), 0);
  // The two output streams are read separately, so "done" on one does not mean that the other has
  // got this far.
  env.until(ch, [](const std::vector<json>& m) { return contains_line(m, "warning on stderr http://localhost:9/"); });
  std::this_thread::sleep_for(200ms);  // the line after the bad one would have come by now
  EXPECT_FALSE(contains_line(parsed(env.app->channel_messages(env.id(ch))), "after the bad line"));
  EXPECT_EQ(http_status(url), 200);  // the server outlived its bad line
  env.stop(p);
  msgs = env.until_exit(ch);
  EXPECT_TRUE(process_gone(grandchild));
  auto last = msgs.back();
  EXPECT_EQ(last["type"], "exit");
  EXPECT_EQ(last["stopped"], true);
  EXPECT_TRUE(last["code"].is_number());
  // Only one address, though stderr printed another; the bad line ended stderr's reading.
  int url_count = 0;
  for (auto& m : msgs) url_count += m["type"] == "url";
  EXPECT_EQ(url_count, 1);
  EXPECT_TRUE(contains_line(msgs, "warning on stderr http://localhost:9/"));
  EXPECT_FALSE(contains_line(msgs, "after the bad line"));

  // With node_modules present the install step is skipped.
  fs::remove(p + "/grandchild.pid");
  auto second = env.start(p, "node");
  msgs = env.until(second, [](const std::vector<json>& m) { return contains_line(m, "done"); });
  EXPECT_EQ(msgs.front(), (json{{"type", "step"}, {"step", "dev"}}));
  grandchild = std::stoi(read_text(p + "/grandchild.pid"));
  // Ends the run without naming its path, and has to reach the grandchild just as preview_stop
  // does.
  preview::stop_all_previews();
  env.until_exit(second);
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(PreviewRun, InstallFailureAndStop) {
  PreviewEnv env;
  // Real npm, offline, with a dependency that is not there: the install fails with its own code.
  auto broken = env.project("Rotto");
  write_text(broken + "/package.json", R"({"name":"x","version":"1.0.0","dependencies":{"tavlo-fixture-not-cached":"1.0.0"}})");
  fs::copy(kFixtures / "node-server/.npmrc", broken + "/.npmrc");
  auto ch = env.start(broken, "node");
  auto msgs = env.until_exit(ch);
  // An exit from the install step names that step; an exit of the server has no such key.
  EXPECT_EQ(install_exit(msgs), (json{{"type", "exit"}, {"code", 1}, {"step", "install"}, {"stopped", false}}));
  EXPECT_EQ(msgs.front(), (json{{"type", "step"}, {"step", "install"}}));

  // A stand-in pnpm that keeps installing, stopped midway.
  env.standins_first();
  ::setenv("STANDIN_MODE", "sleep", 1);
  auto slow = env.project("Lento");
  write_text(slow + "/package.json", "{}");
  write_text(slow + "/pnpm-lock.yaml", "");
  ch = env.start(slow, "node");
  // Makes sure that the stop falls into the install step and not before it.
  msgs = env.until(ch, [](const std::vector<json>& m) { return contains_line(m, "stand-in pnpm install"); });
  env.stop(slow);
  msgs = env.until_exit(ch);
  // A stopped install reports a null code, unlike a stopped server, which reports a number.
  EXPECT_EQ(install_exit(msgs), (json{{"type", "exit"}, {"code", nullptr}, {"step", "install"}, {"stopped", true}}));
  // After the stop the run must not go on to the server.
  EXPECT_FALSE(contains_line(msgs, "stand-in pnpm run dev"));
}

TEST(PreviewRun, StandInsAndMissingTools) {
  PreviewEnv env;
  env.standins_first();
  auto p = env.project("Yarn");
  write_text(p + "/package.json", "{}");
  write_text(p + "/yarn.lock", "");
  // Both lock files are there and yarn goes first.
  write_text(p + "/bun.lock", "");
  // Skips the install step, so the code 3 set below comes from the server.
  fs::create_directories(p + "/node_modules");
  ::setenv("STANDIN_EXIT", "3", 1);
  auto ch = env.start(p, "node");
  auto msgs = env.until_exit(ch);
  EXPECT_TRUE(contains_line(msgs, "stand-in yarn run dev"));
  EXPECT_EQ(msgs.back(), (json{{"type", "exit"}, {"code", 3}, {"stopped", false}}));

  ::unsetenv("STANDIN_EXIT");
  // No package.json is written: the shopify kind does without one and begins with the dev step.
  auto theme = env.project("Tema");
  ch = env.start(theme, "shopify", "my-shop.myshopify.com");
  msgs = env.until_exit(ch);
  EXPECT_EQ(msgs.front(), (json{{"type", "step"}, {"step", "dev"}}));
  EXPECT_TRUE(contains_line(msgs, "stand-in shopify theme dev --store my-shop.myshopify.com"));
  EXPECT_EQ(msgs.back(), (json{{"type", "exit"}, {"code", 0}, {"stopped", false}}));

  // Without the Shopify CLI on PATH the shell reports it and the exit carries its code.
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ch = env.start(theme, "shopify", "my-shop.myshopify.com");
  msgs = env.until_exit(ch);
  // 127 is what a shell returns when it cannot find a command.
  EXPECT_EQ(msgs.back(), (json{{"type", "exit"}, {"code", 127}, {"stopped", false}}));
  bool reported = false;
  // The wording differs between shells, so only the tool's name is looked for.
  for (auto& m : msgs) reported |= m["type"] == "line" && m["text"].get<std::string>().find("shopify") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST(PreviewRun, TwoPreviewsStopIndependently) {
  PreviewEnv env;
  env.standins_first();
  ::setenv("STANDIN_MODE", "sleep", 1);
  std::vector<std::string> paths;
  std::vector<json> chans;
  for (auto name : {"Uno", "Due", "Tre"}) {
    auto p = env.project(name);
    write_text(p + "/package.json", "{}");
    write_text(p + "/bun.lockb", "");
    fs::create_directories(p + "/node_modules");
    paths.push_back(p);
    // All are started before any is waited for, so the three run side by side.
    chans.push_back(env.start(p, "node"));
  }
  for (auto& ch : chans) {
    auto m = env.until(ch, [](const std::vector<json>& m) {
      return contains_line(m, "stand-in bun at http://localhost:4321/");
    });
    // Guards the indexes 2 and 3 below.
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[2], (json{{"type", "url"}, {"url", "http://localhost:4321/"}}));
    EXPECT_EQ(m[3], (json{{"type", "line"}, {"text", "stand-in bun at http://localhost:4321/"}}));
  }
  env.stop(paths[0]);
  env.until_exit(chans[0]);
  // Gives a stop that wrongly reached the others time to show in their channels.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(has_exit(env.app->channel_messages(env.id(chans[1]))));
  // The refusal shows that the second preview is still registered.
  EXPECT_EQ(env.start(paths[1], "node"), json("l'anteprima è già avviata"));
  // The exit clean-up stops the rest.
  preview::stop_all_previews();
  // Starts at 1, because the first preview has already ended.
  for (std::size_t i = 1; i < chans.size(); ++i) {
    auto m = env.until_exit(chans[i]);
    EXPECT_EQ(m.back()["stopped"], true);
  }
}

// Running previews hold no thread of their own: their readers and waits suspend on the runtime, which
// stays free for other work while every server runs.
TEST(PreviewRun, RunningPreviewsHoldNoThread) {
  PreviewEnv env;
  env.standins_first();
  ::setenv("STANDIN_MODE", "sleep", 1);
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    auto p = env.project("Sito " + std::to_string(i));
    write_text(p + "/package.json", "{}");
    write_text(p + "/bun.lockb", "");
    fs::create_directories(p + "/node_modules");
    paths.push_back(p);
  }
  auto serving = [](const std::vector<json>& m) { return contains_line(m, "stand-in bun at http://localhost:4321/"); };
  std::vector<json> chans{env.start(paths[0], "node")};
  env.until(chans[0], serving);
  // Counted with one preview already serving, so threads that the first start brings up are part
  // of the measure and only an increase per preview shows.
  const std::size_t threads = thread_count();
  for (std::size_t i = 1; i < paths.size(); ++i) chans.push_back(env.start(paths[i], "node"));
  for (auto& ch : chans) EXPECT_TRUE(serving(env.until(ch, serving)));
  // Fewer is fine, since a thread may end in the meantime; seven more previews must not add one.
  EXPECT_LE(thread_count(), threads) << "a thread per running preview";
  std::promise<void> ran;
  // The task runs only if the runtime has a thread to spare, so readers that blocked would keep it
  // waiting beyond the two seconds.
  boost::asio::post(env.app->runtime(), [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready) << "the previews hold the runtime";
  preview::stop_all_previews();
  for (auto& ch : chans) EXPECT_EQ(env.until_exit(ch).back(), (json{{"type", "exit"}, {"code", 137}, {"stopped", true}}));
}

// The real Vite development server (the interface's own copy) behind the preview.
TEST(PreviewRun, RealViteServer) {
  fs::path vite_modules = fs::path(TAVLO_SOURCE_DIR) / "ui/node_modules";
  if (!fs::exists(vite_modules / "vite/package.json")) GTEST_SKIP() << "the interface's node_modules are not installed";
  PreviewEnv env;
  auto p = env.project("Vite");
  fs::copy(kFixtures / "vite-site", p, fs::copy_options::recursive);
  // The link counts as a present node_modules, so nothing is installed and the interface's copy of
  // Vite is used.
  fs::create_directory_symlink(vite_modules, p + "/node_modules");
  auto ch = env.start(p, "node");
  auto msgs = env.until(ch, [](const std::vector<json>& m) {
    // An exit ends the wait too, so a server that fails to start is reported at once and not after
    // 30 seconds.
    for (auto& x : m) if (x["type"] == "url" || x["type"] == "exit") return true;
    return false;
  });
  std::string url;
  for (auto& m : msgs) if (m["type"] == "url") url = m["url"];
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << msgs.back();
  EXPECT_EQ(http_status(url), 200);
  // Collected while the server runs, since ended processes can no longer be found by their folder.
  auto tree = processes_in(p);
  // An empty list would let the last loop pass without checking anything.
  EXPECT_FALSE(tree.empty());
  env.stop(p);
  msgs = env.until_exit(ch);
  EXPECT_EQ(msgs.back()["stopped"], true);
  for (int pid : tree) EXPECT_TRUE(process_gone(pid)) << pid;
}

// The server ends by itself but leaves a program holding its pipes: the preview keeps running until a
// stop, which still reaches what was left behind.
TEST(PreviewRun, StopReachesWhatTheServerLeftBehind) {
  PreviewEnv env;
  auto p = env.project("Avanzi");
  fs::copy(kFixtures / "leaves-child", p, fs::copy_options::recursive);
  // An empty folder is enough to skip the install step.
  fs::create_directories(p + "/node_modules");
  auto ch = env.start(p, "node");
  env.until(ch, [](const std::vector<json>& m) { return contains_line(m, "Local: http://localhost:4000/"); });
  int grandchild = std::stoi(read_text(p + "/grandchild.pid"));
  // npm and the script have ended; only the helper is left.
  for (int i = 0; i < 100 && processes_in(p).size() > 1; ++i) std::this_thread::sleep_for(50ms);
  // Names the one process left, so the checks below are about the helper and not about a server
  // that is slow to end.
  EXPECT_EQ(processes_in(p), std::vector<int>{grandchild});
  EXPECT_FALSE(has_exit(env.app->channel_messages(env.id(ch))));
  // The path stays taken while the helper holds the pipes, though the server itself has ended.
  EXPECT_EQ(env.start(p, "node"), json("l'anteprima è già avviata"));
  env.stop(p);
  auto msgs = env.until_exit(ch);
  // Code 0 is from the server's own end, before the stop; stopped is true because only the stop
  // finished the run.
  EXPECT_EQ(msgs.back(), (json{{"type", "exit"}, {"code", 0}, {"stopped", true}}));
  EXPECT_TRUE(process_gone(grandchild));
}
