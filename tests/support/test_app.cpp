/*
 * Plays the application for native tests without a real window system: windows are entries in a
 * map, events and channel messages are appended to lists, and an exit request only raises a
 * counter. The constructor starts one thread for the main loop and four for the runtime loop, and
 * the destructor winds them down. A command enters through invoke, what it emits is recorded under
 * mu, and cv_ then wakes the waiting test to look at the record again. mu is not recursive, so
 * code that holds it must not call a method that locks it.
 */
#include "support/test_app.hpp"

#include <future>
#include <random>

#include <boost/asio/post.hpp>

#include "command/dispatch.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::test {

namespace {
// Built on the first call and kept until the program ends, so the reference that manifest() hands
// out stays valid and every TestApp shares it.
const shell::Manifest& test_manifest() {
  static const shell::Manifest m = [] {
    shell::Manifest m = page_manifest("app.tavlo.desk");
    m.package_name = "tavlo-app";
    m.version = "0.0.53";
    m.deep_link_schemes = {"shop.484202766105.app"};
    return m;
  }();
  return m;
}
}  // namespace

// The constructor is private and out of reach for std::make_shared, hence the plain new. The
// object has to be owned by a shared_ptr, because channel() calls shared_from_this.
std::shared_ptr<TestApp> TestApp::make(std::filesystem::path data_dir) {
  return std::shared_ptr<TestApp>(new TestApp(std::move(data_dir)));
}

TestApp::TestApp(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)),
      main_work_(boost::asio::make_work_guard(main_)),
      runtime_work_(boost::asio::make_work_guard(runtime_)) {
  // The threads start in the body, once all members are constructed. The work guards keep run()
  // from returning while a loop has nothing queued.
  threads_.emplace_back([this] { main_.run(); });
  for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { runtime_.run(); });
}

// Pool jobs are waited for before the loops are stopped. stop() then abandons handlers and timers
// still queued, so the joins wait only for handlers already running. The last reference must not
// be dropped on one of these threads, since a thread cannot join itself.
TestApp::~TestApp() {
  main_work_.reset();
  runtime_work_.reset();
  pool_.join();
  main_.stop();
  runtime_.stop();
  for (auto& t : threads_) t.join();
}

const shell::Manifest& TestApp::manifest() const { return test_manifest(); }

// An empty path given to make() yields an application without a data directory, for which this
// returns an error.
std::expected<std::filesystem::path, std::string> TestApp::app_data_dir() const {
  if (data_dir_.empty()) return std::unexpected("no application data directory");
  return data_dir_;
}

std::vector<std::string> TestApp::window_labels() {
  std::lock_guard lock(mu);
  std::vector<std::string> out;
  for (auto& [k, _] : windows) out.push_back(k);
  return out;
}

bool TestApp::has_window(const std::string& label) {
  std::lock_guard lock(mu);
  return windows.contains(label);
}

// A label already in use is refused and the existing window stays as it was. The new one sits at
// 0,0 with a fixed frame of 16 by 39 around it: a size of 800 by 600 gives an outer rectangle of
// 816 by 639.
std::expected<void, std::string> TestApp::now_create_window(const shell::WindowOptions& options) {
  std::lock_guard lock(mu);
  if (windows.contains(options.label)) return std::unexpected("a window with the label `" + options.label + "` already exists");
  Window w;
  w.options = options;
  w.visible = options.visible;
  w.inner = {0, 0, static_cast<std::uint32_t>(options.width), static_cast<std::uint32_t>(options.height)};
  w.outer = {0, 0, static_cast<std::uint32_t>(options.width + 16), static_cast<std::uint32_t>(options.height + 39)};
  windows.emplace(options.label, std::move(w));
  return {};
}

std::expected<void, std::string> TestApp::now_close_window(const std::string& label) {
  // A test window has no close handling of its own: a close request destroys it.
  return now_destroy_window(label);
}

// The window leaves the map before its handlers hear of it, so a handler that asks for the label
// finds it gone. The handlers are moved out first and called after the lock is released, which
// lets them call back into this object.
std::expected<void, std::string> TestApp::now_destroy_window(const std::string& label) {
  std::vector<std::function<void(shell::WindowEvent)>> handlers;
  {
    std::lock_guard lock(mu);
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected("window not found");
    handlers = std::move(it->second.handlers);
    windows.erase(it);
  }
  auto fire = [handlers] {
    for (auto& h : handlers) h(shell::WindowEvent::Destroyed);
  };
  // Handlers run on the main loop: at once when the caller is already there, otherwise posted, in
  // which case this may return before they have run.
  if (main_.get_executor().running_in_this_thread()) fire();
  else boost::asio::post(main_, fire);
  return {};
}

std::expected<void, std::string> TestApp::now_show_window(const std::string& label) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  it->second.visible = true;
  return {};
}

// Clearing the others first keeps at most one window focused. An unknown label returns before
// that, so the focus stays where it was.
std::expected<void, std::string> TestApp::now_focus_window(const std::string& label) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  for (auto& [_, w] : windows) w.focused = false;
  it->second.focused = true;
  return {};
}

std::expected<shell::PhysicalRect, std::string> TestApp::now_inner_rect(const std::string& label) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  return it->second.inner;
}

std::expected<shell::PhysicalRect, std::string> TestApp::now_outer_rect(const std::string& label) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  return it->second.outer;
}

// The size is logical and is multiplied by the monitor's scale, or by 1 when no monitor is set;
// fractions are cut off. The frame is measured before the inner size changes and added back
// afterwards. With a scale of 1.5 and a frame of 16 by 39, 400 by 300 gives an inner size of 600
// by 450 and an outer one of 616 by 489.
std::expected<void, std::string> TestApp::now_set_inner_size(const std::string& label, double w, double h) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  auto& win = it->second;
  const auto fw = win.outer.width - win.inner.width, fh = win.outer.height - win.inner.height;
  const double s = monitor ? monitor->scale : 1.0;
  win.inner.width = static_cast<std::uint32_t>(w * s);
  win.inner.height = static_cast<std::uint32_t>(h * s);
  win.outer.width = win.inner.width + fw;
  win.outer.height = win.inner.height + fh;
  return {};
}

// Only the outer rectangle moves; the inner one keeps its x and y.
std::expected<void, std::string> TestApp::now_set_outer_position(const std::string& label, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it == windows.end()) return std::unexpected("window not found");
  it->second.outer.x = x;
  it->second.outer.y = y;
  return {};
}

// A missing monitor is not an error: the answer is then an empty optional. Only an unknown label
// fails.
std::expected<std::optional<shell::Monitor>, std::string> TestApp::now_current_monitor(const std::string& label) {
  std::lock_guard lock(mu);
  if (!windows.contains(label)) return std::unexpected("window not found");
  return monitor;
}

std::expected<std::optional<shell::Monitor>, std::string> TestApp::now_primary_monitor() {
  std::lock_guard lock(mu);
  return monitor;
}

std::expected<std::vector<shell::Monitor>, std::string> TestApp::now_available_monitors() {
  std::lock_guard lock(mu);
  if (monitor) return std::vector<shell::Monitor>{*monitor};
  return std::vector<shell::Monitor>{};
}

// Declares the lock, it and w in the scope of the method that uses it, so the lock is held until
// that method returns. It therefore cannot be wrapped in a block of its own, and it needs a
// parameter called label.
#define TAVLO_WINDOW_OR_FAIL                                             \
  std::lock_guard lock(mu);                                              \
  auto it = windows.find(label);                                         \
  if (it == windows.end()) return std::unexpected("window not found");   \
  auto& w = it->second;

std::expected<shell::WindowFlags, std::string> TestApp::now_window_flags(const std::string& label) {
  TAVLO_WINDOW_OR_FAIL
  auto f = w.flags;
  // Visibility, focus and title are kept outside w.flags, so they are laid over the copy here;
  // their values inside w.flags are not what callers get.
  f.visible = w.visible;
  f.focused = w.focused;
  f.title = w.options.title;
  return f;
}
std::expected<void, std::string> TestApp::now_set_title(const std::string& label, const std::string& title) {
  TAVLO_WINDOW_OR_FAIL
  w.options.title = title;
  return {};
}
// Only the flag changes; the rectangles keep their size, as they do in now_toggle_maximize.
std::expected<void, std::string> TestApp::now_set_fullscreen(const std::string& label, bool on) {
  TAVLO_WINDOW_OR_FAIL
  w.flags.fullscreen = on;
  return {};
}
std::expected<void, std::string> TestApp::now_set_always_on_top(const std::string& label, bool on) {
  TAVLO_WINDOW_OR_FAIL
  w.flags.always_on_top = on;
  return {};
}
std::expected<void, std::string> TestApp::now_set_resizable(const std::string& label, bool on) {
  TAVLO_WINDOW_OR_FAIL
  w.flags.resizable = on;
  return {};
}
std::expected<void, std::string> TestApp::now_toggle_maximize(const std::string& label) {
  TAVLO_WINDOW_OR_FAIL
  w.flags.maximized = !w.flags.maximized;
  return {};
}
// Checks that the window exists and moves nothing. The cast keeps the unused w from raising a
// warning.
std::expected<void, std::string> TestApp::now_center_window(const std::string& label) {
  TAVLO_WINDOW_OR_FAIL
  (void)w;
  return {};
}
#undef TAVLO_WINDOW_OR_FAIL

// For an unknown label the handler is dropped without a sign, so the window has to be created
// first.
void TestApp::on_window_event(const std::string& label, std::function<void(shell::WindowEvent)> handler) {
  std::lock_guard lock(mu);
  auto it = windows.find(label);
  if (it != windows.end()) it->second.handlers.push_back(std::move(handler));
}

// An empty target marks an event for every window. The notification wakes all waiters, since
// wait_events and wait_channel share cv_ and each has its own condition.
void TestApp::emit(const std::string& event, const json& payload) {
  {
    std::lock_guard lock(mu);
    events_.push_back({"", event, payload});
  }
  cv_.notify_all();
}

// The label is recorded as given, whether or not such a window exists.
void TestApp::emit_to(const std::string& label, const std::string& event, const json& payload) {
  {
    std::lock_guard lock(mu);
    events_.push_back({label, event, payload});
  }
  cv_.notify_all();
}

// Accepts an object whose key holds an unsigned number, as new_channel makes it; a negative number
// or a string there is refused. The number need not have come from new_channel.
std::expected<shell::Channel, std::string> TestApp::channel(const std::string& window, const json& value) {
  if (!value.is_object() || !value.contains(shell::Channel::key) || !value[shell::Channel::key].is_number_unsigned())
    return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected a channel");
  return shell::Channel(shared_from_this(), window, value[shell::Channel::key].get<std::uint64_t>());
}

void TestApp::request_exit(int) {
  std::lock_guard lock(mu);
  ++exit_requests_;
}

int TestApp::exit_requests() const {
  std::lock_guard lock(mu);
  return exit_requests_;
}

// Messages are filed by id alone, and the first one for an id creates its list.
void TestApp::channel_send(const std::string&, std::uint64_t id, json message) {
  {
    std::lock_guard lock(mu);
    channels_[id].push_back(std::move(message));
  }
  cv_.notify_all();
}

json TestApp::new_channel() {
  std::lock_guard lock(mu);
  return json{{std::string(shell::Channel::key), next_channel_++}};
}

std::vector<json> TestApp::channel_messages(std::uint64_t id) {
  std::lock_guard lock(mu);
  return channels_[id];
}

// The condition is checked before any waiting, so messages that came earlier count. It runs with
// mu held and must look only at the list it is given: calling a locking method of this object from
// it would deadlock.
std::vector<json> TestApp::wait_channel(std::uint64_t id, const std::function<bool(const std::vector<json>&)>& pred,
                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu);
  cv_.wait_for(lock, timeout, [&] { return pred(channels_[id]); });
  return channels_[id];
}

std::vector<RecordedEvent> TestApp::events() {
  std::lock_guard lock(mu);
  return events_;
}

std::vector<RecordedEvent> TestApp::wait_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu);
  cv_.wait_for(lock, timeout, [&] { return pred(events_); });
  return events_;
}

// Must not be called from the main loop, whose single thread would wait for itself. Capturing by
// reference works because this frame stays until fn has run. An exception from fn would leave the
// loop's thread and end the program.
void TestApp::on_main(const std::function<void()>& fn) {
  std::promise<void> done;
  boost::asio::post(main_, [&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

// The aliasing constructor with an empty owner gives a non-null pointer that keeps nothing alive.
// Other types get null.
std::shared_ptr<void> TestApp::managed_value(std::type_index type) {
  // Not owned: the state lives as long as the application object.
  if (type == std::type_index(typeid(archivio::Archivio))) return std::shared_ptr<void>(std::shared_ptr<void>(), &state);
  return nullptr;
}

// An entry marked Main runs on the main loop, so such a call from that loop would block forever;
// other entries start on the calling thread. The shared promise outlives this frame if needed, and
// it takes one reply only, as a second set_value throws. There is no timeout: an entry that does
// not respond hangs the test.
shell::Reply invoke(TestApp& app, const cmd::CommandEntry& entry, shell::Request request) {
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  auto respond = [done](shell::Reply r) { done->set_value(std::move(r)); };
  if (entry.runs == cmd::Runs::Main) {
    boost::asio::post(app.main_loop(), [&app, &entry, request = std::move(request), respond]() mutable {
      cmd::run_entry(app, entry, std::move(request), respond);
    });
  } else {
    cmd::run_entry(app, entry, std::move(request), respond);
  }
  return fut.get();
}

shell::Request json_request(std::string command, json args) {
  shell::Request r;
  r.command = std::move(command);
  r.body = std::move(args);
  r.window = "main";
  return r;
}

shell::Request raw_request(std::string command, shell::Bytes body, std::vector<shell::Header> headers) {
  shell::Request r;
  r.command = std::move(command);
  r.body = std::move(body);
  r.headers = std::move(headers);
  r.window = "main";
  return r;
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("tavlo-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tavlo::test
