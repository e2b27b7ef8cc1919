#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace orva::x11::test {

// A system tray on a test's display, as a desktop panel offers one: trayer along the top edge,
// at the right, 200 pixels wide and 24 high. Programs embed their tray icons in it once it owns
// the tray selection of the screen. Stopped when this object goes.
class TrayHost {
 public:
  static constexpr std::chrono::seconds kStartPatience{10};

  // Starts trayer on `displayName`, its output going to `log`, and waits until it owns the tray
  // selection (or until kStartPatience has passed, or it ended).
  TrayHost(const std::string& displayName, const std::filesystem::path& log);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Whether the tray is there: trayer runs and owns the selection.
  bool ready() const { return ready_; }

 private:
  bool waitForSelection(const std::string& displayName);

  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace orva::x11::test
