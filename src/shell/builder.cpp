// The builder: what the application is made of, collected in order, then the host of the backend.
#include <atomic>
#include <filesystem>
#include <thread>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "platform/single_instance.hpp"
#include "shell/chromium/host.hpp"
#include "shell/host.hpp"
#include "shell/manifest.hpp"

namespace tavlo::shell {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The start that handed its command line to the running instance.
class HandedOver final : public Host {
 public:
  bool handed_over() const override { return true; }
  int run(RunEventHandler) override { return 0; }
  App& app() override { std::abort(); }
};

}  // namespace

// ---- Builder --------------------------------------------------------------------------------------------------

Builder& Builder::single_instance(SecondInstanceHandler on_second_instance) {
  single_instance_ = true;
  on_second_instance_ = std::move(on_second_instance);
  return *this;
}
Builder& Builder::deep_links() {
  deep_links_ = true;
  return *this;
}
Builder& Builder::command_sets(CommandSetFactory factory) {
  command_sets_.push_back(std::move(factory));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
Builder& Builder::settings(HostSettings settings) {
  settings_ = std::move(settings);
  return *this;
}
Builder& Builder::on_fatal(std::function<void(const std::string&)> fatal) {
  fatal_ = std::move(fatal);
  return *this;
}

std::expected<std::unique_ptr<Host>, std::string> Builder::build(Context context, std::vector<std::string> argv) {
  if (!context.manifest) return std::unexpected(std::string("no application context"));
  if (!context.assets) return std::unexpected(std::string("no embedded assets"));
  for (std::size_t i = 0; i < managed_.size(); ++i)
    for (std::size_t j = i + 1; j < managed_.size(); ++j)
      if (managed_[i].first == managed_[j].first)
        return std::unexpected(fmt::format("state for type '{}' is already being managed", managed_[i].first.name()));

  std::unique_ptr<platform::SingleInstance> single;
  // The hand-over callback needs the host, which exists only after the lock decided who runs.
  auto slot = std::make_shared<std::atomic<chromium::ChromiumHost*>>(nullptr);
  if (single_instance_) {
    std::error_code ec;
    auto cwd = fs::current_path(ec).string();
    auto name = (context.manifest->identifier.empty() ? std::string("tavlo") : context.manifest->identifier) + "-si";
    auto s = platform::SingleInstance::start(name, argv, cwd, [slot](std::vector<std::string> a, std::string c) {
      // Arrives on the listener thread; handled on the main loop once the host runs.
      for (int i = 0; i < 200 && !slot->load(); ++i) std::this_thread::sleep_for(10ms);
      if (auto* h = slot->load()) {
        boost::asio::post(h->main_loop(), [h, a = std::move(a), c = std::move(c)]() mutable {
          h->on_second(std::move(a), std::move(c));
        });
      }
    });
    if (!s) return std::unexpected(s.error());
    if (!(*s)->primary()) return std::unique_ptr<Host>(new HandedOver());
    single = std::move(*s);
  }
  auto host = chromium::make_host(std::move(*this), std::move(context), std::move(argv), std::move(single));
  slot->store(host.get());
  // The Host handle keeps the shared object alive (channels hold weak references to it).
  struct Holder final : Host {
    std::shared_ptr<chromium::ChromiumHost> h;
    bool handed_over() const override { return false; }
    int run(RunEventHandler e) override { return h->run(std::move(e)); }
    App& app() override { return h->app(); }
  };
  auto holder = std::make_unique<Holder>();
  holder->h = std::move(host);
  return std::unique_ptr<Host>(std::move(holder));
}

}  // namespace tavlo::shell
