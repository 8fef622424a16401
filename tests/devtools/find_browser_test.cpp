// The one browser lookup: order of preference, install locations before names on PATH, what counts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "devtools/find_browser.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(FindBrowser, OrderOfPreferenceAndWhatCounts) {
  test::TempDir d;
  auto root = d.path();
  devtools::BrowserSearch s{root, (root / "bin").string() + ":relative/bin:" + (root / "bin2").string()};
  EXPECT_FALSE(devtools::find_browser(s));

  write(root / "usr/bin/chromium", "");
  EXPECT_EQ(devtools::find_browser(s)->name, "Chromium");
  // A folder of the executable's name is passed over.
  fs::create_directories(root / "opt/brave.com/brave/brave");
  EXPECT_EQ(devtools::find_browser(s)->name, "Chromium");
  write(root / "bin2/brave-browser", "");
  EXPECT_EQ(devtools::find_browser(s)->name, "Brave");
  write(root / "opt/microsoft/msedge/msedge", "");
  EXPECT_EQ(devtools::find_browser(s)->name, "Microsoft Edge");
  // Chrome on PATH wins over Edge at its install location.
  write(root / "bin/google-chrome", "");
  auto found = devtools::find_browser(s);
  EXPECT_EQ(found->name, "Google Chrome");
  EXPECT_EQ(found->path, root / "bin/google-chrome");
  write(root / "opt/google/chrome/chrome", "");
  EXPECT_EQ(devtools::find_browser(s)->path, root / "opt/google/chrome/chrome");
}

TEST(FindBrowser, ChromiumByItsNamesOnPath) {
  test::TempDir d;
  auto root = d.path();
  devtools::BrowserSearch s{root, (root / "bin").string()};
  write(root / "bin/chromium-browser", "");
  auto found = devtools::find_browser(s);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Chromium");
  EXPECT_EQ(found->path, root / "bin/chromium-browser");
  // Its install location comes first.
  write(root / "usr/bin/chromium", "");
  EXPECT_EQ(devtools::find_browser(s)->path, root / "usr/bin/chromium");
}
