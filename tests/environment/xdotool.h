#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/screen_rect.h"
#include "support/temp_dir.h"

namespace orva::x11::test {

// Finds windows of another program and clicks them as a person would, through the xdotool
// program on one display: the pointer really moves there and the server sends the button to
// whatever lies under it.
class Xdotool {
 public:
  using WindowID = std::uint32_t;

  explicit Xdotool(std::string displayName) : displayName_(std::move(displayName)) {}

  // The windows whose class name (the first part of WM_CLASS) is `className`; only those that
  // are mapped and viewable unless `mappedOrNot`.
  std::vector<WindowID> windowsOfClass(const std::string& className, bool mappedOrNot = false);
  // The same for windows whose title matches `titlePattern`, a regular expression.
  std::vector<WindowID> windowsTitled(const std::string& titlePattern, bool mappedOrNot = false);
  // Where the window lies on the screen; nothing once it is gone.
  std::optional<ScreenRect> geometry(WindowID window);
  // Moves the pointer to `point`, waits until it is there, and clicks the first button.
  bool click(ScreenPoint point);
  // Moves the pointer to `point` and turns the wheel `notches` steps down (towards the end of
  // what lies under it).
  bool wheelDown(ScreenPoint point, int notches);

 private:
  // The program's output; nothing when it could not run or failed.
  std::optional<std::string> run(const std::vector<std::string>& arguments);
  std::vector<WindowID> search(const std::string& how, const std::string& what, bool mappedOrNot);

  std::string displayName_;
  orva::test::TempDir scratch_;
  int runs_ = 0;
};

}  // namespace orva::x11::test
