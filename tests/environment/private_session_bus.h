#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orva::test {

// A D-Bus session bus of the test's own, optionally with an unlocked gnome-keyring on it: tests
// can then lock the default collection, or fill it, without touching any other test's keyring.
// The bus offers no activation, so a missing service fails at once instead of being started.
// Writes the configuration of a bus of the tests' own of that type ("session" or "system"),
// listening on `socket`: it offers no activation and lets anyone own any name and call anything.
void writeBusConfig(const std::string& type, const std::filesystem::path& socket,
                    const std::filesystem::path& file);

class PrivateSessionBus {
 public:
  enum class Keyring { none, unlocked };

  // The password of the keyring's "login" collection.
  static constexpr const char* kKeyringPassword = "orva-test-keyring";

  explicit PrivateSessionBus(Keyring keyring);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // "unix:path=…"
  const std::string& address() const { return address_; }

  // Ends the bus daemon, as when it goes away under a desktop: every connection to it breaks, and
  // the address leads nowhere until startDaemon(). Only for a bus without a keyring.
  void stopDaemon();
  // Starts a new bus daemon at the same address; returns once it answers.
  void startDaemon();

 private:
  void startBus();
  void startKeyring();
  void stopAll();

  TempDir dir_;
  std::string address_;
  pid_t daemon_ = -1;
  std::vector<pid_t> processes_;  // the services on the bus, in start order
};

// Gives the whole test process a private session bus with an unlocked keyring, before any test
// reaches GLib (which connects to the session bus once per process). Does nothing in a child
// process started by runTestInChild(), which brings its own bus address.
class PrivateKeyringEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<PrivateSessionBus> bus_;
};

}  // namespace orva::test
