// The shell's ready-made command sets, in the order start-up registers them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace tavlo::shell {

// Deep links, opener, dialogs, OS information, process, notifications, HTTP, file access; then the
// application, event, path, window, web-view, resources and updater sets.
std::vector<std::unique_ptr<CommandSet>> make_command_sets(App& app);

namespace plugins {

std::unique_ptr<CommandSet> make_deep_link_set(App& app);
std::unique_ptr<CommandSet> make_opener_set();
std::unique_ptr<CommandSet> make_dialog_set();
std::unique_ptr<CommandSet> make_os_set();
std::unique_ptr<CommandSet> make_process_set();
std::unique_ptr<CommandSet> make_notification_set();
std::unique_ptr<CommandSet> make_http_set();
// What a transfer of the HTTP set holds back for the page (its body bytes waiting, whether libcurl
// is paused); nullopt for no such transfer.
struct HttpBodyState {
  std::size_t buffered = 0;
  bool paused = false;
  bool done = false;
};
std::optional<HttpBodyState> http_body_state(const std::string& window, std::uint64_t rid);
// How long a request waits for the desktop's proxy answer before it goes direct (10 s unless set).
void set_desktop_proxy_deadline(std::chrono::steady_clock::duration deadline);
std::unique_ptr<CommandSet> make_fs_set();
std::unique_ptr<CommandSet> make_resources_set();
std::unique_ptr<CommandSet> make_app_set();
std::unique_ptr<CommandSet> make_event_set();
std::unique_ptr<CommandSet> make_path_set();
std::unique_ptr<CommandSet> make_window_set();
std::unique_ptr<CommandSet> make_webview_set();

// The self-updater's settings: the release server's update manifest and the minisign public key
// (base64 of the two-line key file, as the application manifest stores it).
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  // The installed application folder that an update replaces, and the program that a restart runs.
  std::filesystem::path install_dir;
  std::filesystem::path executable;
  // The waits on the release server: the whole check, the whole download, and how long either may go
  // without receiving a byte.
  std::chrono::steady_clock::duration check_deadline = std::chrono::seconds(30);
  std::chrono::steady_clock::duration download_deadline = std::chrono::hours(1);
  std::chrono::seconds stall_deadline{30};
};
std::unique_ptr<CommandSet> make_updater_set(UpdaterConfig config);
// The configuration that start-up uses: the manifest's endpoint and key, the running program's folder.
UpdaterConfig default_updater_config(App& app);

// Checks a minisign signature (plain or prehashed) of `data` against the key (base64 of the two-line
// key file); `signature` is the signature file's text or its base64.
std::expected<void, std::string> verify_minisign(const std::string& pubkey_b64, const std::string& signature,
                                                 const std::vector<std::uint8_t>& data);
// Compares dotted versions: negative, zero or positive.
int compare_versions(const std::string& a, const std::string& b);

// The deep-link set hands a second start's arguments to this; it emits "deep-link://new-url" when
// the list is one URL in a registered scheme.
void deep_link_second_start(App& app, const std::vector<std::string>& args);
// The URLs that launched the application (set by start-up from the first start's arguments).
void set_launch_urls(std::vector<std::string> urls);

// Window labels that had a close request held back by the page (a listener that prevents it).
// The host asks this when a close is requested: true means the page decides.
bool page_handles_close(const std::string& label);

// The program that started this process (read once, before an update can move it).
std::filesystem::path running_program();
// A restart: once the process has ended, `program` (default: the running program) starts again
// with this process's arguments.
void request_restart(std::optional<std::filesystem::path> program = std::nullopt);
bool restart_requested();
void cancel_restart();

// Forgets the page listeners of a window that was destroyed.
void forget_window_listeners(const std::string& label);

}  // namespace plugins
}  // namespace tavlo::shell
