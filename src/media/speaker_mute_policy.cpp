#include "media/speaker_mute_policy.h"

#include <algorithm>

namespace orva {
namespace {

bool silentVolume(const std::optional<float>& volume) {
  return volume && *volume <= SpeakerMutePolicy::kSilentVolume;
}

const char* methodName(SpeakerMutePolicy::Change::Method method) {
  return method == SpeakerMutePolicy::Change::Method::volume ? "volume" : "mute";
}

}  // namespace

bool SpeakerMutePolicy::Device::isSilent() const { return isMuted || silentVolume(volume); }

bool SpeakerMutePolicy::Device::isStillAsLeftBy(const Change& change) const {
  return change.method == Change::Method::mute ? isMuted : silentVolume(volume);
}

SpeakerMutePolicy::SpeakerMutePolicy(std::vector<Change> pendingChanges)
    : pending(std::move(pendingChanges)) {
  if (pending.size() > kMostPending) {
    pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(kMostPending));
  }
}

std::optional<SpeakerMutePolicy::Silencing> SpeakerMutePolicy::silencing(const Device& device) {
  if (device.isSilent()) return std::nullopt;
  // Muting is preferred: it leaves the user's volume as it was.
  if (device.canMute) {
    return Silencing{Action::mute(device.uid), Change{device.uid, Change::Method::mute, {}}};
  }
  if (device.canSetVolume && device.volume) {
    return Silencing{Action::setVolume(device.uid, 0),
                     Change{device.uid, Change::Method::volume, device.volume}};
  }
  return std::nullopt;
}

std::optional<SpeakerMutePolicy::Action> SpeakerMutePolicy::restoring(const Change& change,
                                                                      const Device& device) {
  // A device the user has changed back already is left as the user set it.
  if (change.method == Change::Method::volume) {
    if (change.previousVolume && silentVolume(device.volume)) {
      return Action::setVolume(change.uid, *change.previousVolume);
    }
    return std::nullopt;
  }
  if (device.isMuted) return Action::unmute(change.uid);
  return std::nullopt;
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::silence(
    const std::optional<Device>& device) {
  if (!device || owned) return {};
  const auto earlier = std::find_if(pending.begin(), pending.end(), [&](const Change& change) {
    return change.uid == device->uid;
  });
  if (earlier != pending.end()) {
    Change change = *earlier;
    pending.erase(earlier);
    // Still silenced by an earlier run: adopt that silencing, so that the volume from before it
    // is what comes back.
    if (device->isStillAsLeftBy(change)) {
      owned = std::move(change);
      return {};
    }
  }
  auto made = silencing(*device);
  if (!made) return {};
  owned = std::move(made->change);
  return {std::move(made->action)};
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::release(const Lookup& lookup) {
  if (!owned) return {};
  Change change = std::move(*owned);
  owned.reset();
  const auto device = lookup(change.uid);
  if (!device) {
    addPending(std::move(change));
    return {};
  }
  if (auto action = restoring(change, *device)) return {std::move(*action)};
  return {};
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::retryPending(
    const std::optional<std::string>& keeping, const Lookup& lookup) {
  std::vector<Action> actions;
  std::vector<Change> stillPending;
  for (auto& change : pending) {
    if (keeping && *keeping == change.uid) {
      stillPending.push_back(std::move(change));
      continue;
    }
    const auto device = lookup(change.uid);
    if (!device) {
      stillPending.push_back(std::move(change));
      continue;
    }
    if (!device->isStillAsLeftBy(change)) continue;  // the user has set it since: forget it
    if (change.method == Change::Method::mute) {
      actions.push_back(Action::unmute(change.uid));
    } else if (change.previousVolume) {
      actions.push_back(Action::setVolume(change.uid, *change.previousVolume));
    }
  }
  pending = std::move(stillPending);
  return actions;
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::beginStreaming(
    const std::optional<Device>& device) {
  if (streaming) return {};
  streaming = true;
  userTookOver = false;
  return silence(device);
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::endStreaming(const Lookup& lookup) {
  if (!streaming) return {};
  streaming = false;
  userTookOver = false;
  auto actions = release(lookup);
  auto retried = retryPending(std::nullopt, lookup);
  actions.insert(actions.end(), retried.begin(), retried.end());
  return actions;
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::watchedDeviceChanged(
    const Device& device) {
  if (!owned || device.uid != owned->uid || device.isStillAsLeftBy(*owned)) return {};
  // The user changed the device back: it is theirs for the rest of this streaming.
  owned.reset();
  userTookOver = true;
  return {};
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::deviceListChanged(
    const std::optional<std::string>& defaultUID, const Lookup& lookup) {
  // While silencing, a pending change of the current default output stays pending, so that
  // silence() can adopt it.
  if (streaming && !userTookOver) return retryPending(defaultUID, lookup);
  return retryPending(std::nullopt, lookup);
}

std::vector<SpeakerMutePolicy::Action> SpeakerMutePolicy::defaultOutputChanged(
    const std::optional<Device>& device, const Lookup& lookup) {
  if (!streaming || userTookOver) return {};
  if (owned && device && owned->uid == device->uid) return {};
  auto actions = release(lookup);
  auto silenced = silence(device);
  actions.insert(actions.end(), silenced.begin(), silenced.end());
  return actions;
}

void SpeakerMutePolicy::keepPending(Change change) { addPending(std::move(change)); }

void SpeakerMutePolicy::addPending(Change change) {
  std::erase_if(pending, [&](const Change& waiting) { return waiting.uid == change.uid; });
  pending.push_back(std::move(change));
  if (pending.size() > kMostPending) {
    pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(kMostPending));
  }
}

std::vector<SpeakerMutePolicy::Change> SpeakerMutePolicy::outstanding() const {
  // Oldest first, as `pending` is read back: the change owned now is the newest, so a restart
  // that puts several back ends with the output the user had last, and a record trimmed to
  // kMostPending loses the oldest.
  std::vector<Change> changes = pending;
  if (owned) changes.push_back(*owned);
  return changes;
}

nlohmann::json SpeakerMutePolicy::recordJSON(const std::vector<Change>& changes) {
  auto record = nlohmann::json::array();
  for (const auto& change : changes) {
    nlohmann::json entry{{"uid", change.uid}, {"method", methodName(change.method)}};
    if (change.previousVolume) entry["previousVolume"] = *change.previousVolume;
    record.push_back(std::move(entry));
  }
  return record;
}

std::optional<std::vector<SpeakerMutePolicy::Change>> SpeakerMutePolicy::fromRecordJSON(
    const nlohmann::json& record) {
  if (!record.is_array()) return std::nullopt;
  std::vector<Change> changes;
  for (const auto& entry : record) {
    if (!entry.is_object()) return std::nullopt;
    const auto uid = entry.find("uid");
    const auto method = entry.find("method");
    if (uid == entry.end() || !uid->is_string()) return std::nullopt;
    if (method == entry.end() || !method->is_string()) return std::nullopt;
    Change change{uid->get<std::string>(), Change::Method::mute, {}};
    const auto& methodText = method->get_ref<const std::string&>();
    if (methodText == "volume") {
      change.method = Change::Method::volume;
    } else if (methodText != "mute") {
      return std::nullopt;
    }
    // A null stands for no value, as an absent key does.
    if (const auto volume = entry.find("previousVolume");
        volume != entry.end() && !volume->is_null()) {
      if (!volume->is_number()) return std::nullopt;
      change.previousVolume = volume->get<float>();
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace orva
