#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "environment/private_session_bus.h"

namespace orva::test {

// The two buses of a desktop session, each a dbus-daemon of the test's own, with mocks of the
// desktop's services: systemd-logind (and UPower, when asked for) on the one that stands for the
// system bus, the desktop's screen saver and the XDG desktop portal's settings on the session
// bus. While it lives, the process's bus addresses point at them.
class MockDesktopBuses {
 public:
  static constexpr const char* kLogindName = "org.freedesktop.login1";
  static constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
  static constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kUPowerName = "org.freedesktop.UPower";
  static constexpr const char* kGnomeSessionName = "org.gnome.SessionManager";
  static constexpr const char* kPowerManagementName = "org.freedesktop.PowerManagement";

  // A value as the mocks send it: a number is a uint32 (as the portal sends a color scheme), a
  // boolean a boolean, text a string.
  using Value = std::variant<bool, std::uint32_t, std::string>;

  // The desktop portal's settings.
  struct Portal {
    // org.freedesktop.appearance color-scheme; nothing: the portal has no such setting.
    std::optional<Value> colorScheme = std::uint32_t{0};
    bool readOne = true;     // newer portals offer ReadOne; older ones only Read
    bool nestedRead = true;  // Read wraps the value in a second variant, as the portal does
    bool answers = true;     // false: the portal takes calls and never answers them
    bool inhibit = false;    // offers org.freedesktop.portal.Inhibit
  };

  struct Services {
    bool logind = true;
    bool screenSaver = true;
    // The desktop's suspend inhibitions besides the portal's.
    bool gnomeSession = false;
    bool powerManagement = false;
  };

  // UPower's daemon on the system bus, from python3-dbusmock's template.
  struct UPower {
    bool onBattery = false;
  };

  struct Inhibitor {
    std::string what, who, why, mode;
    bool operator==(const Inhibitor&) const = default;
  };
  struct ScreenSaverInhibit {
    std::uint32_t cookie;
    std::string application, reason;
  };
  // An inhibition a desktop service holds: its bus name, the flags (0 where the service takes
  // none) and the reason.
  struct DesktopInhibit {
    std::string service;
    std::uint32_t flags;
    std::string reason;
    bool operator==(const DesktopInhibit&) const = default;
  };

  // With a portal on the session bus, and UPower on the system bus, when one is given.
  explicit MockDesktopBuses(Services services, std::optional<Portal> portal = std::nullopt,
                            std::optional<UPower> upower = std::nullopt);
  ~MockDesktopBuses();
  MockDesktopBuses(const MockDesktopBuses&) = delete;
  MockDesktopBuses& operator=(const MockDesktopBuses&) = delete;

  // The locks logind holds; a lock goes once every copy of its descriptor is closed, which the
  // mock notices in its own time.
  std::vector<Inhibitor> logindInhibitors();
  std::vector<ScreenSaverInhibit> screenSaverInhibits();
  // The inhibitions the portal (when it offers them), the GNOME session manager and the
  // PowerManagement service hold, in that order.
  std::vector<DesktopInhibit> desktopInhibits();
  // How often the screen saver's `method` was called so far.
  std::size_t screenSaverCalls(const std::string& method);
  // How often the portal was asked to inhibit so far.
  std::size_t portalInhibitCalls();

  // The mock that owns `service` (one of the names above) sends `interface.member` with one
  // argument from its object. Returns once the bus has it.
  void emitSignal(const std::string& service, const std::string& interface,
                  const std::string& member, const Value& argument);
  // logind tells that the machine is about to sleep (true) or has woken (false).
  void prepareForSleep(bool sleeping);
  // The machine moves to its battery or back to its power adapter: UPower keeps the new value
  // and tells of it (PropertiesChanged).
  void setOnBattery(bool onBattery);
  // The mock that owns `service` (logind or UPower) hangs: it keeps its name on the bus and
  // never answers again.
  void stopAnswering(const std::string& service);
  // The user changes a setting: the portal keeps the new value and tells of it (SettingChanged).
  void changePortalSetting(const std::string& nameSpace, const std::string& key,
                           const Value& value);

  // The session bus goes away with the services on it, as when its daemon ends under a desktop.
  void stopSessionBus();
  // A new session bus daemon at the same address, with the same services as before. Returns
  // once they are on it.
  void startSessionBus();

 private:
  struct Client {
    sd_bus* bus = nullptr;
    ~Client();
  };
  struct Mock {
    std::vector<std::string> arguments;
    const char* name;
    pid_t process = -1;
    bool hung = false;  // stopped by stopAnswering(), to be let go on before it is ended
  };

  Mock& systemMock(const std::string& service);
  static void endMock(Mock& mock);

  void startMock(Mock& mock, const std::string& addressVariable, const std::string& address,
                 Client& client);
  void startSessionMocks();
  std::size_t sessionMethodCalls(const char* service, const char* path, const std::string& method);
  sd_bus_message* call(Client& client, const char* destination, const char* path,
                       const char* interface, const char* method, const char* signature,
                       const char* argument);

  PrivateSessionBus systemBus_{PrivateSessionBus::Keyring::none};
  PrivateSessionBus sessionBus_{PrivateSessionBus::Keyring::none};
  std::optional<std::string> savedSystemAddress_;
  std::optional<std::string> savedSessionAddress_;
  std::optional<Mock> logindMock_;
  std::optional<Mock> upowerMock_;
  std::vector<Mock> sessionMocks_;
  // The session services asked for their inhibitions.
  std::vector<std::string> inhibitServices_;
  Client systemClient_;
  Client sessionClient_;
  TempDir logs_;
};

// Polls `done` for up to ten seconds: the mocks drop a lock when they get round to it.
bool eventually(const std::function<bool()>& done);

}  // namespace orva::test
