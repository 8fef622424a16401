// A stand-in application for the restart test: it checks for an update, installs it into its folder
// and restarts, as the interface does after "download and install".
//   restart_child <update manifest URL> <public key (base64)> <installed folder>
#include <cstdio>
#include <future>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"

int main(int argc, char** argv) {
  using namespace tavlo;
  if (argc != 4) return 2;
  test::TempDir data;
  int code = 0;
  {
    auto app = test::TestApp::make(data.path());
    shell::plugins::UpdaterConfig c;
    c.endpoints = {argv[1]};
    c.pubkey = argv[2];
    c.current_version = "0.0.53";
    c.install_dir = argv[3];
    c.executable = std::filesystem::path(argv[3]) / "tavlo";
    auto updater = shell::plugins::make_updater_set(c);
    auto process = shell::plugins::make_process_set();
    auto check = test::call_set(*app, *updater, "check", test::req(shell::json::object()));
    if (check.kind != shell::Reply::Kind::Json || check.value.is_null()) {
      std::fprintf(stderr, "check: %s\n", check.error.c_str());
      return 3;
    }
    auto done = test::call_set(*app, *updater, "download_and_install", test::req({{"rid", check.value["rid"]}}));
    if (done.kind == shell::Reply::Kind::Error) {
      std::fprintf(stderr, "install: %s\n", done.error.c_str());
      return 4;
    }
    // The running program is this one; after the update the restart runs the installed program.
    shell::plugins::request_restart(c.executable);
    test::call_set(*app, *process, "exit", test::req({{"code", 0}}));
    if (app->exit_requests() != 1) code = 5;
  }
  return code;  // the process ends normally; the restart happens on the way out
}
