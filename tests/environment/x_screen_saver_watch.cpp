#include "environment/x_screen_saver_watch.h"

#include <xcb/screensaver.h>

#include <cstdlib>
#include <thread>

namespace orva::x11::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

}  // namespace

XScreenSaverWatch::XScreenSaverWatch(const std::string& displayName)
    : connection_(xcb_connect(displayName.c_str(), nullptr)) {
  if (connected()) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XScreenSaverWatch::~XScreenSaverWatch() { xcb_disconnect(connection_); }

bool XScreenSaverWatch::connected() const { return xcb_connection_has_error(connection_) == 0; }

void XScreenSaverWatch::startAfterIdle(std::chrono::seconds timeout) {
  xcb_set_screen_saver(connection_, static_cast<std::int16_t>(timeout.count()), 0,
                       XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
  xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool XScreenSaverWatch::isOn() {
  auto* info = xcb_screensaver_query_info_reply(
      connection_, xcb_screensaver_query_info(connection_, root_), nullptr);
  const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
  std::free(info);
  return on;
}

bool XScreenSaverWatch::staysOffFor(std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    if (isOn()) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return !isOn();
}

bool XScreenSaverWatch::turnsOnWithin(std::chrono::milliseconds patience) {
  const auto giveUp = Clock::now() + patience;
  while (!isOn()) {
    if (Clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace orva::x11::test
