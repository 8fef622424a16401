/*
 * Takes a test page from bundling to its result: a shell command builds script and style, a
 * closure serves the page's files to the host, and the host runs its loop on a second thread until
 * the page reports. The report crosses threads through a promise that the command handler fulfils
 * and the waiting test reads by its future, while an atomic flag tells the waiter that the loop is
 * over. The host must be built before its loop runs. A separate loopback server handles
 * connections one at a time on its own thread.
 */
#include "support/host_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

#include <boost/beast/core.hpp>
#include <fmt/format.h>

extern char** environ;

namespace tavlo::test {

namespace fs = std::filesystem;

std::vector<std::string> test_browser_flags() {
  std::vector<std::string> f = {"--host-resolver-rules=MAP * 127.0.0.1", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--no-first-run",
                                "--disable-domain-reliability", "--password-store=basic"};
  // Chromium refuses to start as root with its sandbox on; --test-type hides the warning bar that
  // --no-sandbox would put into the window.
  if (::geteuid() == 0) {
    f.push_back("--no-sandbox");
    f.push_back("--test-type");
  }
  return f;
}

pid_t spawn_quiet(const std::vector<std::string>& args, int fd3, int fd4) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
  if (fd4 >= 0) posix_spawn_file_actions_adddup2(&fa, fd4, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id, so a signal to -pid also reaches the processes it
  // starts, as long as they stay in that group.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // posix_spawn returns its error instead of setting errno, and may leave pid unspecified on
  // failure, hence the reset to -1.
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

shell::Manifest page_manifest(std::string identifier) {
  shell::Manifest m;
  m.product_name = "Tavlo";
  m.identifier = std::move(identifier);
  m.main_window.label = "main";
  m.main_window.url = "index.html";
  m.main_window.title = "Tavlo";
  m.main_window.width = 1200;
  m.main_window.height = 660;
  return m;
}

shell::AssetServer page_assets(std::string html, std::map<std::string, PageFile> files, std::string policy) {
  return [html = std::move(html), files = std::move(files), policy = std::move(policy)](std::string_view path,
                                                                                         std::string_view ipc) {
    shell::ServedAsset a;
    a.path = std::string(path);
    const std::string* body = &html;
    // The match is exact, and a path not in the table gets the page itself, not an error: a
    // misspelt file name shows up as HTML.
    if (auto it = files.find(std::string(path)); it != files.end()) {
      a.content_type = it->second.content_type;
      body = &it->second.body;
    } else {
      a.content_type = "text/html; charset=utf-8";
      // The command channel's origin is known only when a request comes, so the policy is a
      // run-time format string: "connect-src 'self' {}" with ipc "X" gives "connect-src 'self' X".
      a.csp = fmt::format(fmt::runtime(policy), ipc);
    }
    a.body.assign(body->begin(), body->end());
    return a;
  };
}

bool page_tools_present() {
  return fs::exists(fs::path(TAVLO_SOURCE_DIR) / "ui/node_modules/.bin/vite") && fs::exists("/usr/bin/chromium");
}

std::expected<BuiltPage, std::string> build_page(const fs::path& entry, const fs::path& work) {
  const fs::path ui = fs::path(TAVLO_SOURCE_DIR) / "ui";
  const fs::path config = fs::path(TAVLO_SOURCE_DIR) / "tests/support/page.vite.config.mjs";
  // The shell is already in the ui folder when it opens the log, so `entry` and `work` must be
  // absolute, and `work` must exist.
  std::string build = fmt::format(
      "cd '{}' && TAVLO_PAGE_ENTRY='{}' TAVLO_PAGE_OUT='{}' node_modules/.bin/vite build --config '{}' >'{}' 2>&1",
      ui.string(), entry.string(), (work / "out").string(), config.string(), (work / "vite.log").string());
  if (std::system(build.c_str()) != 0) return std::unexpected(slurp(work / "vite.log"));
  BuiltPage page;
  page.script = slurp(work / "out/page.js");
  for (const auto& e : fs::directory_iterator(work / "out"))
    if (e.path().extension() == ".css") page.style += slurp(e.path());
  return page;
}

shell::HostSettings page_host_settings(fs::path data_dir, bool headless, fs::path browser) {
  shell::HostSettings s;
  s.headless = headless;
  s.data_dir = std::move(data_dir);
  s.browser = std::move(browser);
  s.extra_args = test_browser_flags();
  return s;
}

LoopbackServer::LoopbackServer(Serve serve)
    : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
  // Binding to port 0 let the kernel pick a free one; it is read back before the thread starts.
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this, serve = std::move(serve)] {
    for (;;) {
      boost::asio::ip::tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (ec || stop_) return;
      serve(s);
    }
  });
}

LoopbackServer::~LoopbackServer() {
  // Set before the connect below, which only wakes the blocked accept: the other way round, the
  // loop could serve that connection and block in accept again.
  stop_ = true;
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket s(io_);
  s.connect(acceptor_.local_endpoint(), ec);
  thread_.join();
}

LoopbackServer::Serve one_request_each(std::function<StringResponse(const StringRequest&)> answer) {
  return [answer = std::move(answer)](boost::asio::ip::tcp::socket& s) {
    boost::beast::flat_buffer buf;
    StringRequest req;
    boost::system::error_code ec;
    boost::beast::http::read(s, buf, req, ec);
    if (ec) return;
    StringResponse res = answer(req);
    res.keep_alive(false);
    // Sets Content-Length from the body, so it must follow the last change to the response.
    res.prepare_payload();
    boost::beast::http::write(s, res, ec);
  };
}

PageHost::PageHost(shell::HostSettings settings) { builder_.settings(std::move(settings)); }

PageHost::~PageHost() { stop(0); }

std::expected<void, std::string> PageHost::build(const shell::Manifest& manifest, shell::AssetServer assets) {
  // `handler_` is looked up at each command, so on_command may also follow build(), but must come
  // before run(), since the loop's thread reads it without a lock. A page may report only once: a
  // second set_value throws.
  builder_.invoke_handler([this, report = report_](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command == "report") {
      report->set_value(*r.json_body());
      respond(shell::Reply::ok(nullptr));
      return true;
    }
    return handler_ ? handler_(app, r, respond) : false;
  });
  auto host = builder_.build({&manifest, std::move(assets)}, {"tavlo"});
  if (!host) return std::unexpected(host.error());
  host_ = std::move(*host);
  return {};
}

void PageHost::run() {
  loop_ = std::thread([this] {
    host_->run([](shell::App&, shell::RunEvent, shell::ExitRequest*) {});
    loop_ended_ = true;
  });
}

std::expected<void, std::string> PageHost::start(const shell::Manifest& manifest, shell::AssetServer assets) {
  auto built = build(manifest, std::move(assets));
  if (built) run();
  return built;
}

std::optional<shell::json> PageHost::wait_report(std::chrono::milliseconds timeout) {
  if (!report_future_.valid()) return std::nullopt;
  // A loop that has ended (its browser gone) brings no report: the wait ends with it, not at its deadline.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Read before the wait: a report sent just before the loop ended is then still found by the
    // wait below. Slices of at most 100 ms let the flag be seen early; a timeout of 250 ms waits
    // about 100, 100 and 50.
    const bool ended = loop_ended_;
    const auto left = end - std::chrono::steady_clock::now();
    const auto slice = std::min<std::chrono::steady_clock::duration>(std::max(left, std::chrono::steady_clock::duration::zero()), std::chrono::milliseconds(100));
    // get() empties the future, so a later call returns nothing at once.
    if (report_future_.wait_for(slice) == std::future_status::ready) return report_future_.get();
    if (ended || left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
  }
}

std::optional<shell::json> PageHost::report_then_stop(std::chrono::milliseconds timeout) {
  auto report = wait_report(timeout);
  stop();
  return report;
}

void PageHost::stop(int code) {
  // Not joinable means never run or already stopped, which lets the destructor call this after an
  // explicit stop.
  if (!loop_.joinable()) return;
  host_->app().request_exit(code);
  loop_.join();
}

}  // namespace tavlo::test
