#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "environment/private_session_bus.h"

namespace orva::test {

// The two buses of a desktop session, each a dbus-daemon of the test's own, with mocks of the
// services that keep a display awake: systemd-logind on the one that stands for the system bus,
// the desktop's screen saver on the session bus. While it lives, the process's bus addresses
// point at them.
class MockDesktopBuses {
 public:
  struct Services {
    bool logind = true;
    bool screenSaver = true;
  };

  struct Inhibitor {
    std::string what, who, why, mode;
    bool operator==(const Inhibitor&) const = default;
  };
  struct ScreenSaverInhibit {
    std::uint32_t cookie;
    std::string application, reason;
  };

  explicit MockDesktopBuses(Services services);
  ~MockDesktopBuses();
  MockDesktopBuses(const MockDesktopBuses&) = delete;
  MockDesktopBuses& operator=(const MockDesktopBuses&) = delete;

  // The locks logind holds; a lock goes once every copy of its descriptor is closed, which the
  // mock notices in its own time.
  std::vector<Inhibitor> logindInhibitors();
  std::vector<ScreenSaverInhibit> screenSaverInhibits();
  // How often the screen saver's `method` was called so far.
  std::size_t screenSaverCalls(const std::string& method);

 private:
  struct Client {
    sd_bus* bus = nullptr;
    ~Client();
  };

  void startMock(const std::vector<std::string>& arguments, const std::string& addressVariable,
                 const std::string& address, const char* name, Client& client);
  sd_bus_message* call(Client& client, const char* destination, const char* path,
                       const char* interface, const char* method, const char* signature,
                       const char* argument);

  PrivateSessionBus systemBus_{PrivateSessionBus::Keyring::none};
  PrivateSessionBus sessionBus_{PrivateSessionBus::Keyring::none};
  std::optional<std::string> savedSystemAddress_;
  std::optional<std::string> savedSessionAddress_;
  std::vector<pid_t> mocks_;
  Client systemClient_;
  Client sessionClient_;
  TempDir logs_;
};

// Polls `done` for up to ten seconds: the mocks drop a lock when they get round to it.
bool eventually(const std::function<bool()>& done);

}  // namespace orva::test
