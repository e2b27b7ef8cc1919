/*
 * Gives the pairing tests one place to drive the desk, the relay and the judge and to read back
 * what the desk did. Calls go through `onDesk` to the shared queue, while the desk's hooks append
 * states and device lists and count key changes under `lock`. The counting helpers read those
 * records under the same lock. Time moves when a test advances the manual clock.
 */
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/login_judge.h"
#include "core/outside_relay.h"
#include "core/pairing_desk.h"
#include "phone/password_key_cache.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva::test {

// `keyFill` sets both the key and the install ID: a fill of 2 gives 32 bytes of value 2 and
// "install-2". Phones with different fills therefore never share either. The pairing date is
// fixed, and an empty `lastSeen` stands for a phone not seen yet.
inline PairedDevice pairedPhone(std::string id, std::uint8_t keyFill, std::string name = "폰") {
  return PairedDevice{
      .id = std::move(id),
      .name = std::move(name),
      .installID = "install-" + std::to_string(keyFill),
      .key = Bytes(32, keyFill),
      .pairedAt = Date{} + std::chrono::hours(24 * 365 * 50),
      .lastSeen = std::nullopt,
  };
}

// The server's pairing desk, outside relay and login judge on a queue of their own, in virtual
// time, with no server, listeners or keychain: what the desk publishes and writes is recorded.
class PairingDeskTest : public testing::Test {
 protected:
  static constexpr const char* kPassword = "ABCD-EFGH";

  // Runs while the members still exist, which matters because the desk's hooks capture `this`.
  void TearDown() override { settle(); }

  void settle() { clock->settle(); }

  // Runs `step` on the desk's queue and hands back what it answers.
  template <typename Step>
  auto onDesk(Step step) {
    // The call waits for the step's answer, so the helpers below can capture their arguments by
    // reference.
    return queue->sync(step);
  }

  // Starts the desk as the server does, with these phones paired.
  void load(std::vector<PairedDevice> devices) {
    onDesk([&] {
      desk->load(phone::cachedPasswordKey(kPassword),
                 PairedDeviceStore::Loaded{std::move(devices)});
    });
  }
  void loadUnreadable(std::int32_t status) {
    onDesk([&] {
      desk->load(phone::cachedPasswordKey(kPassword), PairedDeviceStore::Failed{status});
    });
  }

  // --- the judge, and the ways in it reads ---
  LoginVerdict verify(const HelloMessage& hello, const std::optional<Bytes>& exporter,
                      const std::string& limitKey, const SessionEntry& entry) {
    return onDesk([&] { return judge.verify(hello, exporter, limitKey, entry); });
  }
  bool proves(const HelloMessage& hello, const std::optional<Bytes>& exporter,
              const SessionEntry& entry) {
    return onDesk([&] { return judge.proves(hello, exporter, entry); });
  }
  std::size_t failuresOf(const std::string& limitKey) {
    return onDesk([&] {
      const auto& failures = judge.throttle().failures();
      const auto found = failures.find(limitKey);
      // A key without failures may have no entry at all, so that case counts as zero.
      return found == failures.end() ? std::size_t{0} : found->second.size();
    });
  }
  void openInternet(bool open) {
    onDesk([&] {
      if (open) {
        relay.openInternet();
      } else {
        // False closes the listener without switching outside access off; `turnOutsideOff` passes
        // true for that.
        relay.closeInternet(false);
      }
    });
  }
  void openPunching(bool open) {
    onDesk([&] { relay.setPunchOpen(open); });
  }
  void turnOutsideOff() {
    onDesk([&] { relay.closeInternet(true); });
  }
  std::optional<QRWindow::Open> openQR() {
    return onDesk([&] { return desk->qr().current(); });
  }

  // --- what the desk told ---
  std::size_t stateCount() {
    std::lock_guard guard(lock);
    return states.size();
  }
  PairingState lastState() {
    std::lock_guard guard(lock);
    // A failed expectation does not stop the function, so the next line must still avoid `back()`
    // on an empty vector.
    EXPECT_FALSE(states.empty());
    return states.empty() ? PairingState{} : states.back();
  }
  std::size_t savedCount() {
    std::lock_guard guard(lock);
    return saved.size();
  }
  int keyChanges() {
    std::lock_guard guard(lock);
    return keysChanged;
  }

  // Declaration order matters from here on: the queue is built with the clock, the desk with both,
  // and the judge with the desk and the relay. The records stand before the desk because its hooks
  // write to them.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock);
  // A refused write is still recorded in `saved`, so `savedCount` counts attempts, not successes.
  bool saveSucceeds = true;
  LogCapture logs;

  std::mutex lock;
  std::vector<PairingState> states;
  std::vector<std::vector<PairedDevice>> saved;
  int keysChanged = 0;

  PairingDeskRef desk = PairingDesk::make(
      queue, clock,
      PairingDesk::Hooks{
          .changed =
              [this](PairingState state) {
                std::lock_guard guard(lock);
                states.push_back(std::move(state));
              },
          .keysChanged =
              [this] {
                std::lock_guard guard(lock);
                ++keysChanged;
              },
          .save =
              [this](std::vector<PairedDevice> devices, std::function<void(bool)> done) {
                bool ok = false;
                {
                  std::lock_guard guard(lock);
                  saved.push_back(std::move(devices));
                  ok = saveSucceeds;
                }
                // Called after the lock is released: if the answer makes the desk publish a state,
                // the `changed` hook locks the same mutex, and a `std::mutex` cannot be locked
                // twice by one thread.
                done(ok);
              },
      });
  OutsideRelay relay{[](const std::string&) { return std::vector<LocalSubnet>{}; }};
  LoginJudge judge{*desk, relay, clock};
};

}  // namespace orva::test
