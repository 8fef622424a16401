/*
 * Runs Syncthing as a child process and talks to it over HTTP on the loopback interface. prepare
 * comes first: it ends a process left by an earlier engine and sees that configuration and keys
 * exist. start then picks a port and a key, gives them to the child through its environment and to
 * rest_, and every later request uses that pair. A pid file in the home folder carries the child's
 * identity over to the next engine. The functions at the end find a free port and the addresses
 * this computer can be reached at.
 */
#include "sync/syncthing.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "sync/ticket.hpp"

namespace tavlo::engine::sync {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that is missing or unreadable gives an empty string, which the callers here treat as
// holding nothing of use.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Written whole under another name, then renamed over the old one.
bool write_file(const fs::path& p, const std::string& text, mode_t mode) {
  // The temporary file stands beside its target, so the rename stays within one file system and
  // replaces the old file in one step.
  fs::path tmp = p;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // A short write counts as failure. The fsync comes before the rename, so that after a crash the
  // final name does not stand for contents that never reached the disk.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  return ok && ::rename(tmp.c_str(), p.c_str()) == 0;
}

// The start time of a process (clock ticks since boot), which tells it from a later one given its number.
std::optional<std::string> start_time(int pid) {
  // A process that is gone has no stat file, so the text is empty and the result is none.
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The second field is the command's name in parentheses, which may itself hold spaces and
  // parentheses; only the last one surely ends it.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Counting resumes at field 3, the process state, and field 22 is the start time. In "4711 (a)
  // b) S 1 ...", S is field 3 and 1 is field 4.
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) return field;
  return std::nullopt;
}

// The configuration of the first start: everything local until the engine says otherwise.
std::string first_config(std::uint16_t listen_port) {
  // Port 0 for the GUI is only a filler, as start sets the real address through STGUIADDRESS.
  return "<configuration version=\"36\">\n"
         "    <gui enabled=\"true\" tls=\"false\" debugging=\"false\">\n"
         "        <address>127.0.0.1:0</address>\n"
         "    </gui>\n"
         "    <options>\n"
         "        <listenAddress>tcp://:" +
         std::to_string(listen_port) +
         "</listenAddress>\n"
         "        <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
         "        <localAnnounceEnabled>false</localAnnounceEnabled>\n"
         "        <relaysEnabled>false</relaysEnabled>\n"
         "        <natEnabled>false</natEnabled>\n"
         "        <urAccepted>-1</urAccepted>\n"
         "        <crashReportingEnabled>false</crashReportingEnabled>\n"
         "        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
         "        <startBrowser>false</startBrowser>\n"
         "        <announceLANAddresses>false</announceLANAddresses>\n"
         "        <reconnectionIntervalS>10</reconnectionIntervalS>\n"
         "    </options>\n"
         "</configuration>\n";
}

}  // namespace

std::optional<fs::path> find_syncthing(const fs::path& runtime) {
  std::error_code ec;
  fs::path beside = runtime / "syncthing";
  // An empty runtime is skipped, since the path would then be relative and be looked up in the
  // current directory.
  if (!runtime.empty() && fs::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) return beside;
  return platform::find_on_path("syncthing");
}

// None means that no HTTP answer came: no port set yet, a failed connection or the deadline
// passed. An error status is still a Reply, so callers must check ok() too.
std::optional<Rest::Reply> Rest::call(const std::string& method, const std::string& path, const json* body,
                                      std::chrono::seconds deadline) const {
  if (!port_) return std::nullopt;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::nullopt;
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  curl_slist* headers = curl_slist_append(nullptr, ("X-API-Key: " + key_).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(headers, curl_slist_free_all);
  std::string payload = body ? body->dump() : std::string();
  Reply r;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  // Keeps proxy settings in the environment from sending this local request elsewhere.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
  // Covers the whole exchange, connecting included: 3 s becomes 3000 ms.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count() * 1000));
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only the pointer, so payload has to live until the transfer is over. POSTFIELDS
  // by itself implies POST, but the custom request set above keeps the caller's method, so a PUT
  // with a body stays a PUT. A POST without a body gets an explicit length of 0.
  if (body || method == "POST") {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  // The plus sign turns the lambda into a plain function pointer, which a variadic call such as
  // curl_easy_setopt needs. Returning less than was received would abort the transfer.
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
  return r;
}

std::optional<json> Rest::get(const std::string& path) const {
  auto r = call("GET", path);
  if (!r || !r->ok()) return std::nullopt;
  // Parsed without exceptions: bad JSON gives a discarded value, which is reported as none, just
  // like a failed request.
  auto j = json::parse(r->body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

bool Rest::send(const std::string& method, const std::string& path, const json& body) const {
  auto r = call(method, path, &body);
  if (!r || !r->ok()) {
    std::fprintf(stderr, "sync: syncthing %s %s: %s\n", method.c_str(), path.c_str(),
                 r ? (std::to_string(r->status) + " " + r->body).c_str() : "no answer");
    return false;
  }
  return true;
}

Syncthing::Syncthing(fs::path program, fs::path home, fs::path log)
    : program_(std::move(program)), home_(std::move(home)), log_(std::move(log)) {}

Syncthing::~Syncthing() { stop(); }

void Syncthing::end_left_over() {
  std::istringstream in(slurp(home_ / "engine-child.pid"));
  int pid = 0;
  std::string started;
  // The number alone is not enough, as the system reuses it. If the file says "4711 98765" and
  // process 4711 now has another start time, it is a different process and is left alone.
  if (!(in >> pid >> started) || pid <= 0 || start_time(pid) != started) return;
  // Still the process that an earlier engine started: a pidfd, so that no other process is signalled.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  std::fprintf(stderr, "sync: ending the Syncthing that an earlier engine left running (%d)\n", pid);
  ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
  // Up to 100 waits of 100 ms, so 10 s to end by itself; after SIGKILL, 5 s more. Both loops stop
  // as soon as the process is gone.
  for (int i = 0; i < 100 && start_time(pid) == started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (start_time(pid) == started) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  for (int i = 0; i < 50 && start_time(pid) == started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::close(fd);
}

// Can be called at every launch: what already exists is kept, so listen_port matters only while
// there is no config.xml.
std::expected<void, std::string> Syncthing::prepare(std::uint16_t listen_port) {
  std::error_code ec;
  fs::create_directories(home_, ec);
  if (ec) return std::unexpected(home_.string() + ": " + ec.message());
  fs::permissions(home_, fs::perms::owner_all, ec);
  // Has to come before any file is written, because the old process may still be using this home.
  end_left_over();
  // The configuration goes in before the keys, so that keys never stand beside the configuration that
  // `generate` writes (discovery, relays and every address on).
  if (!fs::exists(home_ / "config.xml", ec) && !write_file(home_ / "config.xml", first_config(listen_port), 0600))
    return std::unexpected(std::string("config.xml: ") + std::strerror(errno));
  // Both files must be there. If an earlier run stopped after moving only cert.pem, a new pair is
  // made and its certificate replaces the lone one, so the two always match.
  if (fs::exists(home_ / "cert.pem", ec) && fs::exists(home_ / "key.pem", ec)) return {};
  // Generated in a folder of its own, so that the configuration made along with the keys never
  // lands in home. Remains of an interrupted run are cleared first.
  fs::path made = home_ / "generated";
  fs::remove_all(made, ec);
  platform::ProcessOptions o;
  o.program = program_;
  o.args = {"generate", "--home=" + made.string(), "--no-default-folder", "--skip-port-probing"};
  o.in = platform::Stdio::Null;
  o.err_file = log_;
  o.out_to_err_file = true;
  auto p = platform::Process::spawn(o);
  if (!p) return std::unexpected(p.error());
  auto st = p->wait_for(std::chrono::seconds(60));
  if (!st) {
    // The wait after the kill collects the ended process, so that no zombie is left.
    p->kill();
    p->wait();
    return std::unexpected(std::string("syncthing generate: no end within 60 s"));
  }
  // A process that ended without an exit code fails this test too and is reported as -1.
  if (st->code != 0) return std::unexpected("syncthing generate: exit " + std::to_string(st->code.value_or(-1)));
  for (const char* f : {"cert.pem", "key.pem"}) {
    fs::rename(made / f, home_ / f, ec);
    if (ec) return std::unexpected(std::string(f) + ": " + ec.message());
  }
  fs::remove_all(made, ec);
  return {};
}

// Returns once the process is spawned, which is before it can serve requests; answering tells when
// it does. Does nothing while a child is running.
std::expected<void, std::string> Syncthing::start() {
  if (running()) return {};
  std::uint16_t gui = free_port("127.0.0.1");
  // A new key for each start, so requests made with the key of an earlier run no longer work.
  std::string key = random_hex(24);
  if (!gui || key.empty()) return std::unexpected(std::string("no port or no random source"));
  platform::ProcessOptions o;
  // setpriv asks the kernel to kill it when the thread that started it ends: the engine's sync thread,
  // which lives as long as the engine. The application stops the engine by killing it; Syncthing then
  // ends at once too (its database is made for that), so nothing of it writes into a data folder that
  // is being removed, and the next engine finds its port and home free.
  auto setpriv = platform::find_on_path("setpriv");
  std::vector<std::string> serve = {"serve", "--home=" + home_.string(), "--no-browser", "--no-restart", "--no-upgrade"};
  if (setpriv) {
    o.program = *setpriv;
    // The double dash ends setpriv's own options, so that those after the program go to Syncthing.
    // setpriv then becomes the program instead of starting another process, so the child's pid is
    // Syncthing's own.
    o.args = {"--pdeathsig", "KILL", "--", program_.string()};
    o.args.insert(o.args.end(), serve.begin(), serve.end());
  } else {
    o.program = program_;
    o.args = serve;
  }
  o.env_set = {{"STNODEFAULTFOLDER", "1"}, {"STNOUPGRADE", "1"}, {"STMONITORED", "1"},
               {"STGUIADDRESS", "127.0.0.1:" + std::to_string(gui)}, {"STGUIAPIKEY", key}};
  o.env_remove = {"STTRACE", "STPROFILER", "STHEAPPROFILE", "STBLOCKPROFILE"};
  o.in = platform::Stdio::Null;
  o.err_file = log_;
  o.out_to_err_file = true;
  auto p = platform::Process::spawn(o);
  if (!p) return std::unexpected(p.error());
  child_.emplace(std::move(*p));
  rest_.point(gui, key);
  // Without setpriv the child can outlive a killed engine, and this record is how the next prepare
  // finds it.
  if (auto started = start_time(child_->pid()))
    write_file(home_ / "engine-child.pid", std::to_string(child_->pid()) + " " + *started + "\n", 0600);
  return {};
}

// More than a query: a child that has ended is collected and dropped here, which lets start spawn
// a new one.
bool Syncthing::running() {
  if (!child_) return false;
  if (child_->try_wait()) {
    child_.reset();
    return false;
  }
  return true;
}

bool Syncthing::answering() const {
  auto r = rest_.call("GET", "/rest/system/ping", nullptr, std::chrono::seconds(2));
  return r && r->ok();
}

// Asks first and forces later: up to 3 s for the shutdown request, 8 s for the process to end,
// then a kill of the whole tree and 5 s more, about 16 s of waiting at worst.
void Syncthing::stop() {
  // When running has already dropped an ended child, the pid file stays behind. That does no harm,
  // as its start time no longer matches a process.
  if (!child_) return;
  if (!child_->try_wait()) {
    rest_.call("POST", "/rest/system/shutdown", nullptr, std::chrono::seconds(3));
    if (!child_->wait_for(std::chrono::seconds(8))) {
      child_->kill_tree();
      child_->wait_for(std::chrono::seconds(5));
    }
  }
  child_.reset();
  std::error_code ec;
  fs::remove(home_ / "engine-child.pid", ec);
}

// Tries the preferred port first, then lets the kernel choose; 0 means that neither worked. The
// socket is closed again before returning, so the port is not reserved for the caller.
std::uint16_t free_port(const char* address, std::uint16_t prefer) {
  auto try_port = [&](std::uint16_t port) -> std::uint16_t {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    // With address reuse, a preferred port can be had again while old connections on it are still
    // in TIME_WAIT; one that another socket listens on is still refused.
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    std::uint16_t got = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      // For port 0 the kernel picked the number at bind, and only getsockname tells which.
      socklen_t len = sizeof a;
      if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) got = ntohs(a.sin_port);
    }
    ::close(s);
    return got;
  };
  if (prefer)
    if (auto p = try_port(prefer)) return p;
  return try_port(0);
}

// One entry per address, so an interface with several appears several times. An empty list means
// either that there are none or that the query failed.
std::vector<std::string> listen_addresses(std::uint16_t port) {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, ::freeifaddrs);
  for (auto* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      out.push_back("tcp://" + std::string(text) + ":" + std::to_string(port));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      // Link-local addresses need the interface's name, which means nothing on the other computer.
      if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr)) continue;
      ::inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
      // The brackets keep the colons of an IPv6 address apart from the one before the port.
      out.push_back("tcp://[" + std::string(text) + "]:" + std::to_string(port));
    }
  }
  return out;
}

}  // namespace tavlo::engine::sync
