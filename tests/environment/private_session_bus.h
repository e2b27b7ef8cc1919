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

 private:
  void startBus();
  void startKeyring();

  TempDir dir_;
  std::string address_;
  std::vector<pid_t> processes_;  // in start order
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
