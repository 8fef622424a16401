// The native entry point: assembles the desktop shell application and runs its event loop.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archivio/state.hpp"
#include "iterate/session.hpp"
#include "command/dispatch.hpp"
#include "command/panic.hpp"
#include "main/command_table.hpp"
#include "main/crash_report.hpp"
#include "main/run_events.hpp"
#ifdef TAVLO_TEST_SWITCHES
#include "main/test_commands.hpp"
#endif
#include "shell/assets.hpp"
#include "shell/host.hpp"
#include "shell/manifest.hpp"
#include "shell/plugins/plugins.hpp"

using namespace tavlo;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;  // 8,388,608 bytes

// The process ends as a failed assertion of the program does: the message on standard error (and in the
// crash report once the reporter is installed), exit code 101.
[[noreturn]] void panic(const std::string& message) {
  cmd::PanicInfo info;
  info.message = message;
  info.location = "src/main/main.cpp";
  info.thread = cmd::thread_name();
  info.backtrace = cmd::capture_backtrace(1);
  core::write_crash_report(info);
  std::fprintf(stderr, "thread '%s' panicked at %s:\n%s\n", info.thread.c_str(), info.location.c_str(),
               message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Settings that only tests and benchmarks give, through the environment.
shell::HostSettings settings_from_environment() {
  shell::HostSettings s;
#ifdef TAVLO_TEST_SWITCHES
  // A DevTools port lets any local account drive the browser (and read the windows' tokens): only the
  // test build of the program opens one.
  if (const char* port = env("TAVLO_TEST_DEVTOOLS_PORT")) {
    int p = std::atoi(port);
    if (p > 0 && p < 65536) s.devtools_port = static_cast<std::uint16_t>(p);
  }
#endif
  if (const char* browser = env("TAVLO_BROWSER")) s.browser = browser;
  if (const char* args = env("TAVLO_BROWSER_ARGS")) {
    auto j = nlohmann::json::parse(args, nullptr, false);
    if (j.is_array())
      for (auto& a : j)
        if (a.is_string()) s.extra_args.push_back(a.get<std::string>());
  }
  if (env("TAVLO_HEADLESS")) s.headless = true;
  return s;
}

std::expected<void, std::string> setup_app(shell::App& app) {
  core::install_crash_reporter(app);
  // The self-updater joins the running application only now.
  return shell::add_command_set(app, shell::plugins::make_updater_set(shell::plugins::default_updater_config(app)));
}

#ifdef TAVLO_TEST_SWITCHES
// Tests update the application from a release server of their own, signed with their own key, and
// install a package whose program says which version it is in a file beside it (the same program
// built once cannot carry two versions).
const shell::Manifest& manifest_for_tests() {
  static const shell::Manifest m = [] {
    shell::Manifest m = shell::builtin_manifest();
    if (const char* endpoint = env("TAVLO_TEST_UPDATER_ENDPOINT")) m.updater_endpoints = {endpoint};
    if (const char* key = env("TAVLO_TEST_UPDATER_KEY")) m.updater_pubkey = key;
    std::ifstream version(shell::plugins::running_program().parent_path() / ".tavlo-test-version");
    if (std::string v; version && std::getline(version, v) && !v.empty()) m.version = v;
    return m;
  }();
  return m;
}
#endif

struct ContextJob {
  shell::Context context;
  std::string error;
};

void* make_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  cmd::set_thread_name("tavlo-context");
  try {
#ifdef TAVLO_TEST_SWITCHES
    job->context.manifest = &manifest_for_tests();
#else
    job->context.manifest = &shell::builtin_manifest();
#endif
    bool has_index = false;
    for (auto& p : shell::asset_paths()) has_index = has_index || p == "/index.html";
    if (!has_index) throw std::runtime_error("the embedded assets have no /index.html");
    job->context.assets = [](std::string_view path, std::string_view ipc) {
      return shell::serve_asset(path, {std::string(ipc)});
    };
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  // 1. The application builder, 2. the single instance.
  shell::Builder builder;
  builder.single_instance(&core::on_second_instance);
  // 3. The managed state.
  auto archivio_state = std::make_shared<archivio::Archivio>();
#ifdef TAVLO_TEST_SWITCHES
  // Tests install the Archivio from a release server of their own, signed with their own key.
  if (const char* base = env("TAVLO_TEST_ARCHIVIO_RELEASE")) archivio_state->release_base = base;
  if (const char* key = env("TAVLO_TEST_ARCHIVIO_KEY")) archivio_state->release_key = key;
#endif
  builder.manage(archivio_state);
  // 4. The shell's command sets (deep links first; window-state persistence is the host's own).
  builder.deep_links();
  builder.command_sets([](shell::App& app) {
    auto sets = shell::make_command_sets(app);
    // The updater is added by the setup step, once the crash reporter is in place.
    std::erase_if(sets, [](const auto& s) { return s->name() == "updater"; });
    return sets;
  });
  // 5. The invoke handler, the window-event handler and the setup step.
#ifdef TAVLO_TEST_SWITCHES
  const bool test_commands = env("TAVLO_TEST_COMMANDS") != nullptr;
#else
  constexpr bool test_commands = false;  // the installed program has no test commands at all
#endif
  builder.invoke_handler([test_commands](shell::App& app, shell::Request& request, shell::Responder& respond) {
#ifdef TAVLO_TEST_SWITCHES
    if (test_commands) {
      static const std::vector<cmd::CommandEntry> extra = core::test_commands();
      for (const auto& e : extra)
        if (e.name == request.command) {
          cmd::run_entry(app, e, std::move(request), std::move(respond));
          return true;
        }
    }
#endif
    return cmd::dispatch_command(app, request, respond);
  });
  builder.on_window_event(&core::on_main_window_event);
  builder.setup(&setup_app);
  auto settings = settings_from_environment();
  // The review browser takes the web view's extra arguments too: a proxy or host rules given for the
  // application reach both of its browsers the same way.
  iterate::set_review_settings({{}, settings.extra_args});
  builder.settings(std::move(settings));
  builder.on_fatal([](const std::string& message) { panic(message); });

  // 6. The built-in context, on a thread of its own with an 8 MiB stack.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &make_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.error.empty()) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.error.c_str());
    return 101;
  }

  // 7. The application.
  auto host = builder.build(std::move(job.context), args);
  if (!host) panic(fmt::format("error while building the Tavlo app: {}", host.error()));
  if ((*host)->handed_over()) return 0;

  // 8. The event loop, until the application ends.
  return (*host)->run(&core::on_run_event);
}
