#include "platform/power/desktop_sleep_blocker.h"

#include <unistd.h>

#include "platform/log/logger.h"
#include "platform/power/logind_inhibitor.h"
#include "platform/x11/screen_saver_suspension.h"
#include "platform/x11/x_connection.h"

namespace orva {
namespace {

const Logger kLog(LogCategory::power);

constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

}  // namespace

DesktopSleepBlocker::DesktopSleepBlocker() : DesktopSleepBlocker(Options{}) {}

DesktopSleepBlocker::DesktopSleepBlocker(Options options)
    : options_(std::move(options)),
      systemBus_(BusConnection::Bus::system, options_.callTimeout),
      sessionBus_(BusConnection::Bus::session, options_.callTimeout) {}

DesktopSleepBlocker::~DesktopSleepBlocker() {
  for (auto& [id, hold] : holds_) end(hold);
  xSuspension_.reset();
}

void DesktopSleepBlocker::declareUserActivity(const std::string& /*reason*/) {
  simulateScreenSaverActivity();
  resetXScreenSaver();
}

std::uint32_t DesktopSleepBlocker::preventDisplaySleep(const std::string& reason) {
  Hold hold;
  if (auto lock = takeInhibitorLock(reason)) hold.inhibitorLock = *lock;
  hold.screenSaverCookie = inhibitScreenSaver(reason);
  const bool xSuspended = suspendXScreenSaver();
  if (hold.inhibitorLock < 0 && !hold.screenSaverCookie && !xSuspended) return 0;
  const std::uint32_t id = nextHoldId();
  holds_.emplace(id, hold);
  kLog.info("display kept awake (hold {}, inhibitor lock {}, screen saver {}, x screen saver {})",
            id, hold.inhibitorLock >= 0, hold.screenSaverCookie.has_value(), xSuspended);
  return id;
}

void DesktopSleepBlocker::release(std::uint32_t hold) {
  const auto found = holds_.find(hold);
  if (found == holds_.end()) return;
  end(found->second);
  holds_.erase(found);
  if (holds_.empty()) xSuspension_.reset();
  kLog.info("display free to sleep again (hold {})", hold);
}

std::optional<int> DesktopSleepBlocker::takeInhibitorLock(const std::string& reason) {
  auto taken = takeLogindInhibitor(systemBus_, {"idle", kApplicationName, reason, "block"});
  if (auto* failed = std::get_if<BusCallError>(&taken)) {
    logOnce(Problem::inhibitorLock, *failed);
    return std::nullopt;
  }
  return std::get<int>(taken);
}

std::optional<std::uint32_t> DesktopSleepBlocker::inhibitScreenSaver(const std::string& reason) {
  auto result = sessionBus_.call(
      kScreenSaverName, kScreenSaverPath, kScreenSaverName, "Inhibit", [&](sd_bus_message* call) {
        return sd_bus_message_append(call, "ss", kApplicationName, reason.c_str());
      });
  if (auto* failed = std::get_if<BusCallError>(&result)) {
    logOnce(Problem::screenSaverInhibit, *failed);
    return std::nullopt;
  }
  std::uint32_t cookie = 0;
  if (sd_bus_message_read(std::get<BusConnection::Reply>(result).get(), "u", &cookie) < 0) {
    logOnce(Problem::screenSaverInhibit, "screen saver inhibit: the answer held no cookie", true);
    return std::nullopt;
  }
  return cookie;
}

void DesktopSleepBlocker::uninhibitScreenSaver(std::uint32_t cookie) {
  auto result = sessionBus_.call(
      kScreenSaverName, kScreenSaverPath, kScreenSaverName, "UnInhibit",
      [cookie](sd_bus_message* call) { return sd_bus_message_append(call, "u", cookie); });
  if (auto* failed = std::get_if<BusCallError>(&result)) {
    logOnce(Problem::screenSaverRelease, *failed);
  }
}

void DesktopSleepBlocker::simulateScreenSaverActivity() {
  auto result = sessionBus_.call(kScreenSaverName, kScreenSaverPath, kScreenSaverName,
                                 "SimulateUserActivity");
  if (auto* failed = std::get_if<BusCallError>(&result)) {
    logOnce(Problem::screenSaverActivity, *failed);
  }
}

// A blanked X display comes back only when the server's own screen saver is reset, whatever the
// desktop's screen saver service thinks.
void DesktopSleepBlocker::resetXScreenSaver() {
  if (xServer_ && xServer_->lost()) xServer_.reset();
  if (!xServer_) {
    auto opened = x11::XConnection::open(options_.xDisplay);
    if (auto* failed = std::get_if<x11::X11Error>(&opened)) {
      logOnce(Problem::xScreenSaver, "x screen saver: " + failed->description, true);
      return;
    }
    xServer_ = std::move(std::get<std::unique_ptr<x11::XConnection>>(opened));
  }
  // Waits for the server's answer, so the display is back when the phone's next frame is taken.
  const auto failed = xServer_->check(
      xcb_force_screen_saver_checked(xServer_->get(), XCB_SCREEN_SAVER_RESET), "ForceScreenSaver");
  if (failed) logOnce(Problem::xScreenSaver, "x screen saver: " + failed->description, true);
}

// The server's screen saver and DPMS blank the monitor whatever the desktop's services were told;
// under a plain window manager they are all there is. True while a suspension stands.
bool DesktopSleepBlocker::suspendXScreenSaver() {
  if (xSuspension_) return true;
  auto begun = x11::ScreenSaverSuspension::begin(options_.xDisplay);
  if (auto* failed = std::get_if<x11::X11Error>(&begun)) {
    // No X server, or one without the extension, is a desktop like any other; a refusal is not.
    const bool failure = failed->kind != x11::X11Error::Kind::noDisplay &&
                         failed->kind != x11::X11Error::Kind::missingExtension;
    logOnce(Problem::xScreenSaverSuspension, "x screen saver suspension: " + failed->description,
            failure);
    return false;
  }
  xSuspension_ = std::move(std::get<std::unique_ptr<x11::ScreenSaverSuspension>>(begun));
  return true;
}

void DesktopSleepBlocker::end(Hold& hold) {
  if (hold.inhibitorLock >= 0) ::close(hold.inhibitorLock);
  hold.inhibitorLock = -1;
  if (hold.screenSaverCookie) uninhibitScreenSaver(*hold.screenSaverCookie);
  hold.screenSaverCookie.reset();
}

std::uint32_t DesktopSleepBlocker::nextHoldId() {
  // 0 means "no hold" to the caller; after a wrap, ids still held are skipped.
  do {
    ++lastHoldId_;
  } while (lastHoldId_ == 0 || holds_.contains(lastHoldId_));
  return lastHoldId_;
}

void DesktopSleepBlocker::logOnce(Problem problem, const BusCallError& error) {
  logOnce(problem, error.summary(), !error.nobodyToAsk());
}

void DesktopSleepBlocker::logOnce(Problem problem, std::string_view description, bool failure) {
  if (!logged_.insert(problem).second) return;
  if (failure) {
    kLog.error("display sleep: {}", description);
  } else {
    kLog.notice("display sleep: {}", description);
  }
}

}  // namespace orva
