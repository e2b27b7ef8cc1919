#include "install/launch_at_login.h"

#include <string>
#include <system_error>

#include "install/running_bundle.h"
#include "platform/desktop_entry.h"
#include "platform/log/logger.h"
#include "platform/process/own_executable.h"
#include "platform/xdg_paths.h"

namespace orva::LaunchAtLogin {

namespace {

constexpr const char* kEntryName = "orva-host.desktop";
constexpr const char* kLauncherName = "orva-host";

const Logger kLoginLog(LogCategory::app);

DesktopEntry entryRunning(const std::filesystem::path& launcher) {
  DesktopEntry entry;
  entry.set("Type", "Application");
  entry.set("Name", "ORVA");
  entry.setExec({launcher.string()});
  entry.set("X-GNOME-Autostart-enabled", "true");
  return entry;
}

bool failed(bool on, const std::string& reason) {
  kLoginLog.error("launch at login {} failed: {}", on ? "on" : "off", reason);
  return false;
}

}  // namespace

// Beside this program's own folder in the user's configuration folder.
std::filesystem::path folder() { return XdgPaths::config().parent_path() / "autostart"; }

std::filesystem::path entryFile() { return folder() / kEntryName; }

std::optional<std::filesystem::path> launcher() {
  if (const auto& bundle = RunningBundle::folder()) return *bundle / kLauncherName;
  return ownExecutable();
}

bool enabled() {
  const auto own = launcher();
  return own && enabledFor(*own);
}

bool set(bool on) {
  if (!on) return setFor(false, {});
  const auto own = launcher();
  if (!own) return failed(on, "the running program's path is unknown");
  return setFor(true, *own);
}

bool enabledFor(const std::filesystem::path& launcher) {
  std::error_code error;
  const auto entry = DesktopEntry::read(entryFile(), error);
  // An entry the user switched off in the desktop's settings stays, marked hidden or disabled.
  if (!entry || entry->boolean("Hidden").value_or(false)) return false;
  if (!entry->boolean("X-GNOME-Autostart-enabled").value_or(true)) return false;
  const auto arguments = entry->execArguments();
  return arguments && !arguments->empty() &&
         std::filesystem::path(arguments->front()).lexically_normal() ==
             launcher.lexically_normal();
}

bool setFor(bool on, const std::filesystem::path& launcher) {
  // Desktop readers check that the program exists before the command line's "%%" becomes "%":
  // such an entry would be written and never start anything.
  if (on && launcher.string().find('%') != std::string::npos) {
    return failed(on, "the desktop cannot start a program whose path holds a percent sign");
  }
  std::error_code error;
  if (on) {
    error = entryRunning(launcher).write(entryFile());
  } else if (std::filesystem::exists(std::filesystem::symlink_status(entryFile()))) {
    // Without the check a read-only folder would fail a removal of nothing.
    std::filesystem::remove(entryFile(), error);
  }
  if (error) return failed(on, error.message());
  return true;
}

}  // namespace orva::LaunchAtLogin
