#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orva {

// Every decision about silencing the computer's output while a phone plays its sound, as a plain
// value without side effects: given snapshots of output devices it says which device to silence
// and how, what to put back and when, and which changes must wait because their device is
// absent. The owner (MacSpeakerMute) reads the devices, carries out the actions and stores the
// changes still to undo, so that the output comes back as the user had it even after a crash.
struct SpeakerMutePolicy {
  static constexpr std::size_t kMostPending = 8;
  // A volume at or below this counts as silent.
  static constexpr float kSilentVolume = 0.001f;

  // One silencing made to a device, and how to undo it.
  struct Change {
    enum class Method : std::uint8_t { mute, volume };

    std::string uid;
    Method method = Method::mute;
    std::optional<float> previousVolume;  // for `volume` only: the volume before it was set to 0

    friend bool operator==(const Change&, const Change&) = default;
  };

  // An effect the owner carries out on a device.
  struct Action {
    enum class Kind : std::uint8_t { mute, unmute, setVolume };

    Kind kind = Kind::mute;
    std::string uid;
    float volume = 0;  // for setVolume only

    static Action mute(std::string uid) { return {Kind::mute, std::move(uid), 0}; }
    static Action unmute(std::string uid) { return {Kind::unmute, std::move(uid), 0}; }
    static Action setVolume(std::string uid, float volume) {
      return {Kind::setVolume, std::move(uid), volume};
    }

    friend bool operator==(const Action&, const Action&) = default;
  };

  // One output device as the owner read it.
  struct Device {
    std::string uid;
    bool canMute = false;       // a settable output mute exists
    bool isMuted = false;       // the output mute reads on
    bool canSetVolume = false;  // a settable output volume exists
    std::optional<float> volume;

    // Muted, or a known volume at or below kSilentVolume.
    bool isSilent() const;
    // For a mute change: still muted; for a volume change: a known volume still at or below
    // kSilentVolume.
    bool isStillAsLeftBy(const Change& change) const;

    friend bool operator==(const Device&, const Device&) = default;
  };

  // The action that silences a device, with the change it makes.
  struct Silencing {
    Action action;
    Change change;

    friend bool operator==(const Silencing&, const Silencing&) = default;
  };

  // A device by uid, or nothing when no device with that uid is present now.
  using Lookup = std::function<std::optional<Device>(const std::string& uid)>;

  // Not streaming, owning nothing, not taken over; `pending` keeps the newest kMostPending.
  explicit SpeakerMutePolicy(std::vector<Change> pendingChanges = {});

  // Rules without state.
  static std::optional<Silencing> silencing(const Device& device);
  static std::optional<Action> restoring(const Change& change, const Device& device);

  // Building blocks: each changes the policy and returns the actions to carry out, in order.
  std::vector<Action> silence(const std::optional<Device>& device);
  std::vector<Action> release(const Lookup& lookup);
  std::vector<Action> retryPending(const std::optional<std::string>& keeping, const Lookup& lookup);

  // Events.
  std::vector<Action> beginStreaming(const std::optional<Device>& device);
  std::vector<Action> endStreaming(const Lookup& lookup);
  std::vector<Action> watchedDeviceChanged(const Device& device);
  std::vector<Action> deviceListChanged(const std::optional<std::string>& defaultUID,
                                        const Lookup& lookup);
  std::vector<Action> defaultOutputChanged(const std::optional<Device>& device,
                                           const Lookup& lookup);

  // A change whose undoing failed waits in `pending` like one whose device was absent, so that it
  // is tried again instead of being forgotten with the output left silent.
  void keepPending(Change change);

  // `pending` followed by `owned` (if any): what the stored record must hold, oldest first.
  std::vector<Change> outstanding() const;

  // The stored form: a JSON array of {"uid", "method", "previousVolume" (left out when none)}.
  static nlohmann::json recordJSON(const std::vector<Change>& changes);
  // Nothing when the record is not such an array: a missing "uid" or "method", a method other
  // than "mute" or "volume", or a value of the wrong type. Unknown keys are ignored.
  static std::optional<std::vector<Change>> fromRecordJSON(const nlohmann::json& record);

  bool streaming = false;
  std::optional<Change> owned;
  std::vector<Change> pending;  // oldest first
  bool userTookOver = false;

  friend bool operator==(const SpeakerMutePolicy&, const SpeakerMutePolicy&) = default;

 private:
  void addPending(Change change);
};

}  // namespace orva
