/*
 * Checks that window states saved to a JSON file come back unchanged, and that loading a missing
 * or damaged file yields just the usable entries instead of failing.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/temp_dir.hpp"

namespace tavlo::shell {
namespace {

// The stream closes on return, so the text is on disk before the test loads it; earlier content is
// replaced.
void write(const std::filesystem::path& p, const std::string& s) {
  std::ofstream out(p);
  out << s;
}

TEST(WindowState, RoundTripKeepsEveryWindow) {
  test::ScratchDir dir;
  // Neither deep nor er exists yet: saving has to create them.
  auto file = dir / "deep/er/.window-state.json";
  std::map<std::string, WindowState> states = {{"main", {-20, 40, 1300, 700, true, false}},
                                               {"call", {5, 6, 800, 600, false, true}}};
  ASSERT_TRUE(save_window_state(file, states).has_value());
  auto back = load_window_state(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["main"].x, -20);
  EXPECT_EQ(back["main"].width, 1300u);
  EXPECT_TRUE(back["main"].maximized);
  EXPECT_TRUE(back["call"].fullscreen);
  // No temporary file may stay beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(dir / "deep/er/.window-state.json.tmp"));
}

TEST(WindowState, DamagedFilesGiveOnlyTheGoodEntries) {
  test::ScratchDir dir;
  auto file = dir / ".window-state.json";
  EXPECT_TRUE(load_window_state(file).empty());  // missing
  write(file, "{\"main\": {\"x\": 1, ");
  EXPECT_TRUE(load_window_state(file).empty());  // cut short
  // Only main survives, though it omits the maximized and fullscreen flags. The others fail
  // singly: a zero width, a text x, a width of 99999999, a list instead of an object.
  write(file, R"({"main": {"x": 1, "y": 2, "width": 1200, "height": 660},
                  "zero": {"x": 1, "y": 2, "width": 0, "height": 660},
                  "text": {"x": "1", "y": 2, "width": 10, "height": 10},
                  "huge": {"x": 1, "y": 2, "width": 99999999, "height": 10},
                  "list": [1, 2]})");
  auto s = load_window_state(file);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s["main"].height, 660u);
}

}  // namespace
}  // namespace tavlo::shell
