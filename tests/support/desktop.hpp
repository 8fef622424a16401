// A desktop for the tests that need real windows: Xvfb with the openbox window manager on a display
// number of its own. While it lives, DISPLAY names it; the earlier value comes back at its end.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tavlo::test {

class TestDesktop {
 public:
  // Xvfb, openbox and chromium are on this machine.
  static bool tools_present();

  explicit TestDesktop(const std::string& screen = "1600x1000x24");
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // The X server runs and the window manager manages windows.
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

  // Runs `program` on this display; true when it ended with code 0 within `limit`.
  bool run(const std::filesystem::path& program, std::vector<std::string> args,
           std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The whole X screen (windows, their decorations, the background) as a PNG file at `file`.
  std::expected<void, std::string> screenshot(const std::filesystem::path& file) const;

 private:
  std::expected<platform::Process, std::string> spawn(const std::filesystem::path& program, std::vector<std::string> args);

  std::string name_;
  bool ok_ = false;
  std::optional<std::string> saved_display_;
  std::optional<platform::Process> xvfb_, wm_;
};

}  // namespace tavlo::test
