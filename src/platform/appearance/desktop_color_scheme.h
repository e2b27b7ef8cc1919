#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appearance/color_scheme.h"
#include "platform/dispatch/queue.h"

namespace orva {

class BusValue;
class BusWatcher;

// Follows the look the user picked for the desktop, light or dark, as the XDG desktop portal
// tells it on the session bus (org.freedesktop.appearance color-scheme). A desktop without the
// portal, a portal that does not answer or answers anything but "prefer dark" gets the light
// look. The preference is read again whenever the session bus comes back, since changes made
// while it was away were not heard. Used on one queue, the one given. Its header brings in no
// D-Bus library, so the panel can hold one.
class DesktopColorScheme {
 public:
  using ChangeHandler = std::function<void(ColorScheme)>;

  static constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
  static constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
  static constexpr const char* kColorSchemeKey = "color-scheme";

  // `sessionBus` watches the session bus; `queue` is the one this object is used on, where the
  // handler runs.
  DesktopColorScheme(std::shared_ptr<BusWatcher> sessionBus, QueueRef queue);
  // Nothing is reported once it has returned.
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  // Set before start(): told the first scheme found, then each change (never the same twice in
  // a row).
  void setChangeHandler(ChangeHandler handler);
  // Reads the preference and listens for changes. Once.
  void start();

  // The last scheme reported; nothing before the first.
  std::optional<ColorScheme> current() const;

  // The portal's color-scheme value, in however many variants it comes: 1 is "prefer dark";
  // 0 (no preference), 2 (prefer light) and anything else, of any other type, are light.
  static ColorScheme fromPortalValue(const BusValue& value);

 private:
  class Reader;
  struct Subscriptions;

  std::shared_ptr<BusWatcher> sessionBus_;
  std::shared_ptr<Reader> reader_;
  std::unique_ptr<Subscriptions> subscriptions_;  // once started
};

}  // namespace orva
