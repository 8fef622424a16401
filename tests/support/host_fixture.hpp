// The real host (or a bare chromium) for the tests and benchmarks that drive a page: the flags every test
// browser runs with, the page's manifest and assets, a page bundled with the interface's vite, and the host
// running its loop on a thread of its own until the page sends what it found in one "report" command.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include "shell/host.hpp"
#include "shell/manifest.hpp"
#include "support/files.hpp"

namespace tavlo::test {

// The flags every browser of the tests runs with: nothing leaves the machine.
std::vector<std::string> test_browser_flags();

// Starts `args` (args[0] a path) in a process group of its own with its output on /dev/null; `fd3` and
// `fd4`, when given, become the child's fds 3 and 4 (Chromium's DevTools pipe). -1 when it did not start.
pid_t spawn_quiet(const std::vector<std::string>& args, int fd3 = -1, int fd4 = -1);

// The manifest of a test page's application: "Tavlo" with its main window on "index.html", 1200 x 660.
shell::Manifest page_manifest(std::string identifier);

// One file a test page fetches.
struct PageFile {
  std::string content_type;
  std::string body;
};
// The content security policy of a test page; `{}` stands for the command channel's origin.
inline constexpr const char* kPagePolicy = "default-src 'self'; script-src 'self'; connect-src 'self' {}";
// Answers the paths of `files` with them, and every other path with `html` under `policy`.
shell::AssetServer page_assets(std::string html, std::map<std::string, PageFile> files,
                               std::string policy = kPagePolicy);

// The interface's node modules and Debian's chromium, which a page bundled from the interface needs.
bool page_tools_present();
struct BuiltPage {
  std::string script;  // out/page.js
  std::string style;   // every .css file of the bundle
};
// Bundles the page whose script is `entry` (an entry.ts) with the interface's vite, its modules and
// Svelte components, into `work`/out; the build's log as the error.
std::expected<BuiltPage, std::string> build_page(const std::filesystem::path& entry, const std::filesystem::path& work);

// The host's settings for a test: data in `data_dir`, the test flags, headless unless told otherwise.
shell::HostSettings page_host_settings(std::filesystem::path data_dir, bool headless = true,
                                       std::filesystem::path browser = "/usr/bin/chromium");

// A server on 127.0.0.1 for pages and windows to reach: `serve` gets every connection in turn, on the
// server's own thread, until the server goes.
class LoopbackServer {
 public:
  using Serve = std::function<void(boost::asio::ip::tcp::socket&)>;
  explicit LoopbackServer(Serve serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using StringRequest = boost::beast::http::request<boost::beast::http::string_body>;
using StringResponse = boost::beast::http::response<boost::beast::http::string_body>;
// A LoopbackServer's `serve` that reads one request, writes `answer`'s response and closes the connection.
LoopbackServer::Serve one_request_each(std::function<StringResponse(const StringRequest&)> answer);

// The real host serving one page, its loop on a thread of its own. The page sends what it found with the
// command "report"; every other command goes to the handler given to `on_command`.
class PageHost {
 public:
  explicit PageHost(shell::HostSettings settings);
  ~PageHost();  // stops the loop (code 0) if it still runs
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // What else the application is made of (command sets, managed state, window events).
  shell::Builder& builder() { return builder_; }
  // `handler` answers the page's commands other than "report"; false: no such command.
  void on_command(shell::InvokeHandler handler) { handler_ = std::move(handler); }
  // Builds the host, then starts its loop on a thread of its own; start() does both.
  std::expected<void, std::string> build(const shell::Manifest& manifest, shell::AssetServer assets);
  void run();
  std::expected<void, std::string> start(const shell::Manifest& manifest, shell::AssetServer assets);
  // The page's report, or nothing when it did not come within `timeout` or the loop ended without it.
  std::optional<shell::json> wait_report(std::chrono::milliseconds timeout);
  // wait_report, then stop(): the application ends whether or not the page reported.
  std::optional<shell::json> report_then_stop(std::chrono::milliseconds timeout);
  shell::App& app() { return host_->app(); }
  // Asks the application to end with `code` and waits for its loop.
  void stop(int code = 0);

 private:
  shell::Builder builder_;
  shell::InvokeHandler handler_;
  std::shared_ptr<std::promise<shell::json>> report_ = std::make_shared<std::promise<shell::json>>();
  std::future<shell::json> report_future_ = report_->get_future();
  std::unique_ptr<shell::Host> host_;
  std::atomic<bool> loop_ended_{false};
  std::thread loop_;
};

}  // namespace tavlo::test
