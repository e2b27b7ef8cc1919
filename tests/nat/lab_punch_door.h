#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nat/punch_door.h"
#include "nat/punch_identity.h"
#include "nat/quic_punch_listener.h"
#include "platform/net/loopback.h"
#include "punch_lab.h"

namespace orva::test {

// What a door answered: its public endpoint, or none from a door that shut first.
struct LabDoorAnswer {
  std::optional<RemoteEndpoint> endpoint;
  MappingKind mapping = MappingKind::unknown;
};

// A real punch door in a lab's host namespace (its queue, its QUIC listener, its STUN probe and
// punches live there) on the system's clock, for a phone that offered `offered`. The listener's
// identity is the one the phone derives from `secret` (its device key, or the QR ticket). What the
// door reports is kept in order, for the test's thread to take.
class LabPunchDoor {
 public:
  LabPunchDoor(const PunchLab& lab, SerialQueueRef mainQueue, PunchDoor::Opener opener,
               ByteView secret, std::vector<RemoteEndpoint> offered,
               std::shared_ptr<PunchServer> server, MappingKind phoneMapping = MappingKind::stable)
      : mainQueue_(std::move(mainQueue)) {
    auto made = lab.host().inside([&] {
      return PunchDoor::make(std::move(opener), PunchIdentity::make(secret), std::move(offered),
                             phoneMapping, std::move(server), systemClock()->uptime(),
                             PunchDoor::Services{.mainQueue = mainQueue_,
                                                 .clock = systemClock(),
                                                 .stun = lab.hostStun(),
                                                 .makeListener = makeQuicPunchListener});
    });
    door_ = made.value_or(nullptr);
    if (!door_) return;
    door_->onAnswer = [this](std::optional<RemoteEndpoint> endpoint, MappingKind mapping) {
      answers.push({std::move(endpoint), mapping});
    };
    door_->onResult = [this](PunchCheck check) { results.push(check); };
    door_->onClosed = [this] { closed.push(true); };
  }

  // Replaces the door ("replaced": a session it handed over runs on) and waits until nothing it
  // did can still reach this object.
  ~LabPunchDoor() {
    if (!door_) return;
    const auto queue = door_->queue();
    queue->sync([this] {
      door_->onAnswer = nullptr;
      door_->onResult = nullptr;
      door_->onClosed = nullptr;
    });
    door_->close();
    door_.reset();
    queue->sync([] {});
    mainQueue_->sync([] {});
  }

  LabPunchDoor(const LabPunchDoor&) = delete;
  LabPunchDoor& operator=(const LabPunchDoor&) = delete;

  bool made() const { return door_ != nullptr; }
  PunchDoor& door() const { return *door_; }

  // Opens the door and waits for its answer.
  std::optional<LabDoorAnswer> openAndAnswer(std::chrono::milliseconds wait = kEventWait) {
    door_->open();
    return answers.take(wait);
  }

  Inbox<LabDoorAnswer> answers;
  Inbox<PunchCheck> results;
  Inbox<bool> closed;

 private:
  SerialQueueRef mainQueue_;
  std::shared_ptr<PunchDoor> door_;
};

}  // namespace orva::test
