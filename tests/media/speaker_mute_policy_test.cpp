/*
 * Checks which mute and volume actions a speaker policy asks for while a streaming begins, ends
 * and sees its devices change, and how its list of changes is written to JSON and read back. The
 * policy touches no device itself: its calls return actions, and a test plays the system by
 * putting the device's new state into `Devices`, which the policy reads through a lookup. A change
 * is `owned` while its device is silenced for the running streaming and becomes `pending` when the
 * device is absent at the time of putting back. State therefore has to be updated between calls,
 * or the policy finds a device that was not silenced and leaves it alone.
 */
#include "media/speaker_mute_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orva {
namespace {

using Action = SpeakerMutePolicy::Action;
using Change = SpeakerMutePolicy::Change;
using Device = SpeakerMutePolicy::Device;
using Method = Change::Method;
using testing::ElementsAre;
using testing::IsEmpty;

// Mute and volume both settable, as built-in speakers have them.
Device speakers(bool muted = false, std::optional<float> volume = 0.7f) {
  // The fields go by position: uid, whether the mute can be set, whether it is muted, whether the
  // volume can be set, and the volume, which is empty when it cannot be read.
  return {"speakers", true, muted, true, volume};
}
// No mute, only a volume.
Device volumeOnly(std::optional<float> volume = 0.7f) {
  return {"usb", false, false, true, volume};
}
// Differs from speakers() in its uid and volume, so a test can tell the two apart by the uid in an
// action.
Device headphones(bool muted = false) { return {"headphones", true, muted, true, 0.5f}; }

// A mute change carries no old volume. Changes are compared as a whole, so a volume recorded by
// mistake would make a comparison with this one fail.
Change muteChange(std::string uid) { return {std::move(uid), Method::mute, std::nullopt}; }
Change volumeChange(std::string uid, std::optional<float> previous) {
  return {std::move(uid), Method::volume, previous};
}

// The output devices present now, by uid; the policy looks them up through it.
struct Devices {
  // A device that was not put here counts as absent, and that is how the tests unplug one: they
  // simply leave the map empty.
  std::map<std::string, Device> present;

  // Replaces the earlier state of the same uid, so putting a device twice shows the policy its
  // latest state rather than the first.
  void put(const Device& device) { present.insert_or_assign(device.uid, device); }
  void remove(const std::string& uid) { present.erase(uid); }
  // The returned function holds a pointer to this object and reads the map when it is called, so
  // it must not outlive the Devices it came from.
  SpeakerMutePolicy::Lookup lookup() const {
    return [this](const std::string& uid) -> std::optional<Device> {
      const auto found = present.find(uid);
      if (found == present.end()) return std::nullopt;
      return found->second;
    };
  }
};

// One row of the table: a device and what silencing it should give. An empty result means that the
// device is left alone and no change is recorded for it.
struct SilencingCase {
  std::string name;
  Device device;
  std::optional<SpeakerMutePolicy::Silencing> silencing;
};

// The rule needs no streaming state, so it is called without a policy object. A device counts as
// silent when it is muted or its volume is at most 0.001, the limit included. An unreadable volume
// is left alone, because there would be no old volume to go back to.
TEST(SpeakerMutePolicyRules, SilencesByMuteFirstAndByVolumeOnlyWithoutAMute) {
  const std::vector<SilencingCase> cases = {
      {"settable mute: muted, never turned down", speakers(),
       SpeakerMutePolicy::Silencing{Action::mute("speakers"), muteChange("speakers")}},
      {"no mute, settable volume: volume 0, the old volume kept", volumeOnly(0.7f),
       SpeakerMutePolicy::Silencing{Action::setVolume("usb", 0), volumeChange("usb", 0.7f)}},
      {"muted already", speakers(true), std::nullopt},
      {"volume 0.0005 is silent already", volumeOnly(0.0005f), std::nullopt},
      {"volume 0.001 is silent already", volumeOnly(0.001f), std::nullopt},
      {"a mute with volume 0 is silent already", speakers(false, 0.0f), std::nullopt},
      {"volume settable but unreadable", volumeOnly(std::nullopt), std::nullopt},
      {"neither mute nor volume settable", {"hdmi", false, false, false, 0.7f}, std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(SpeakerMutePolicy::silencing(testCase.device), testCase.silencing) << testCase.name;
  }
}

// One row: a recorded change, the device as it is found now, and the action that puts it back. No
// action means that the change no longer applies or cannot be undone.
struct RestoringCase {
  std::string name;
  Change change;
  Device device;
  std::optional<Action> action;
};

TEST(SpeakerMutePolicyRules, PutsBackOnlyWhatIsStillAsItWasLeft) {
  const std::vector<RestoringCase> cases = {
      {"still muted: unmuted", muteChange("speakers"), speakers(true), Action::unmute("speakers")},
      {"unmuted by the user: left", muteChange("speakers"), speakers(false), std::nullopt},
      {"still at volume 0: the old volume", volumeChange("usb", 0.7f), volumeOnly(0.0f),
       Action::setVolume("usb", 0.7f)},
      {"at 0.001: still silent", volumeChange("usb", 0.7f), volumeOnly(0.001f),
       Action::setVolume("usb", 0.7f)},
      {"raised by the user: left", volumeChange("usb", 0.7f), volumeOnly(0.3f), std::nullopt},
      {"volume unreadable: left", volumeChange("usb", 0.7f), volumeOnly(std::nullopt),
       std::nullopt},
      {"no old volume recorded: left", volumeChange("usb", std::nullopt), volumeOnly(0.0f),
       std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(SpeakerMutePolicy::restoring(testCase.change, testCase.device), testCase.action)
        << testCase.name;
  }
}

// Nine changes exceed the limit of eight by one, and the front of the list is the oldest, so
// "device0" goes and "device1" to "device8" stay in order. A policy built from old changes is not
// streaming and owns nothing until it is told to begin.
TEST(SpeakerMutePolicyMake, KeepsTheNewestEightPendingChanges) {
  std::vector<Change> nine;
  for (int index = 0; index < 9; ++index)
    nine.push_back(muteChange("device" + std::to_string(index)));
  const SpeakerMutePolicy policy(nine);
  ASSERT_EQ(policy.pending.size(), 8u);
  EXPECT_EQ(policy.pending.front().uid, "device1");
  EXPECT_EQ(policy.pending.back().uid, "device8");
  EXPECT_FALSE(policy.streaming);
  EXPECT_FALSE(policy.owned);
  EXPECT_FALSE(policy.userTookOver);
}

// Each test starts with an idle policy that has nothing pending, and with no devices present.
// Tests about leftovers of an earlier run build their own policy from a list of changes.
class SpeakerMutePolicyStreaming : public testing::Test {
 protected:
  Devices devices;
  SpeakerMutePolicy policy;
};

TEST_F(SpeakerMutePolicyStreaming, MutesTheDefaultOutputAndUnmutesItAtTheEnd) {
  devices.put(speakers());
  EXPECT_THAT(policy.beginStreaming(speakers()), ElementsAre(Action::mute("speakers")));
  EXPECT_TRUE(policy.streaming);
  EXPECT_EQ(policy.owned, muteChange("speakers"));
  // The policy only asked for the mute, so the test applies it here. With the unmuted speakers
  // still in the map, endStreaming would take them as unmuted by the user and return nothing.
  devices.put(speakers(true));
  EXPECT_THAT(policy.endStreaming(devices.lookup()), ElementsAre(Action::unmute("speakers")));
  EXPECT_FALSE(policy.streaming);
  EXPECT_FALSE(policy.owned);
  EXPECT_THAT(policy.pending, IsEmpty());
}

// The volume of 0.7 has to travel from beginStreaming through the owned change to endStreaming,
// since by then the device itself reports 0.
TEST_F(SpeakerMutePolicyStreaming, TurnsAVolumeOnlyDeviceDownAndBackUp) {
  devices.put(volumeOnly(0.7f));
  EXPECT_THAT(policy.beginStreaming(volumeOnly(0.7f)), ElementsAre(Action::setVolume("usb", 0)));
  devices.put(volumeOnly(0.0f));
  EXPECT_THAT(policy.endStreaming(devices.lookup()), ElementsAre(Action::setVolume("usb", 0.7f)));
}

// Speakers that the user had muted must stay muted after the streaming. As nothing is owned, the
// end has nothing to undo. A new policy for each device keeps the first round from affecting the
// second.
TEST_F(SpeakerMutePolicyStreaming, LeavesADeviceThatWasSilentAlready) {
  for (const auto& device : {speakers(true), volumeOnly(0.0005f)}) {
    SpeakerMutePolicy fresh;
    devices.put(device);
    EXPECT_THAT(fresh.beginStreaming(device), IsEmpty()) << device.uid;
    EXPECT_FALSE(fresh.owned) << device.uid;
    EXPECT_THAT(fresh.endStreaming(devices.lookup()), IsEmpty()) << device.uid;
  }
}

// An end without a beginning does nothing. Beginning without a default output still turns
// streaming on, so the second beginning is ignored even though it names speakers that could be
// muted.
TEST_F(SpeakerMutePolicyStreaming, StartsOnlyOnceAndEndsOnlyWhenStreaming) {
  EXPECT_THAT(policy.endStreaming(devices.lookup()), IsEmpty());
  EXPECT_THAT(policy.beginStreaming(std::nullopt), IsEmpty());
  EXPECT_TRUE(policy.streaming);
  EXPECT_THAT(policy.beginStreaming(speakers()), IsEmpty());
  EXPECT_FALSE(policy.owned);
}

TEST_F(SpeakerMutePolicyStreaming, AUserWhoRaisesTheVolumeTakesTheOutputOver) {
  devices.put(volumeOnly(0.7f));
  policy.beginStreaming(volumeOnly(0.7f));
  // A change that leaves the device silent is not the user taking over.
  EXPECT_THAT(policy.watchedDeviceChanged(volumeOnly(0.0f)), IsEmpty());
  // The volume of 0 is the echo of the policy's own action, which the system reports like any
  // other change. Were it taken for the user's, each silencing would give itself up at once.
  EXPECT_TRUE(policy.owned);
  EXPECT_THAT(policy.watchedDeviceChanged(volumeOnly(0.3f)), IsEmpty());
  // With the ownership gone there is no old volume to restore, so the user's 0.3 survives the end
  // of the streaming.
  EXPECT_FALSE(policy.owned);
  EXPECT_TRUE(policy.userTookOver);
  // For the rest of this streaming nothing is silenced, not even another default output.
  devices.put(volumeOnly(0.3f));
  devices.put(headphones());
  EXPECT_THAT(policy.defaultOutputChanged(headphones(), devices.lookup()), IsEmpty());
  EXPECT_THAT(policy.endStreaming(devices.lookup()), IsEmpty());
  // The takeover lasts for one streaming and is cleared at its end; otherwise the next beginning
  // would silence nothing.
  EXPECT_FALSE(policy.userTookOver);
  // The next streaming silences again.
  EXPECT_THAT(policy.beginStreaming(headphones()), ElementsAre(Action::mute("headphones")));
}

// A takeover needs an owned change and an audible report of that same device. The first report
// comes while nothing is owned, the headphones have another uid, and the last report shows the
// speakers muted, as the policy left them.
TEST_F(SpeakerMutePolicyStreaming, IgnoresChangesOfOtherDevicesOrWhileOwningNothing) {
  EXPECT_THAT(policy.watchedDeviceChanged(speakers()), IsEmpty());
  EXPECT_FALSE(policy.userTookOver);
  policy.beginStreaming(speakers());
  EXPECT_THAT(policy.watchedDeviceChanged(headphones()), IsEmpty());
  EXPECT_THAT(policy.watchedDeviceChanged(speakers(true)), IsEmpty());
  EXPECT_EQ(policy.owned, muteChange("speakers"));
  EXPECT_FALSE(policy.userTookOver);
}

TEST_F(SpeakerMutePolicyStreaming, MovesTheSilencingWithTheDefaultOutput) {
  // The speakers are put in as already muted, which is their state once the action of
  // beginStreaming below has been carried out.
  devices.put(speakers(true));
  devices.put(headphones());
  policy.beginStreaming(speakers());
  // The old output is put back before the new one is silenced, and ElementsAre checks that order
  // as well.
  EXPECT_THAT(policy.defaultOutputChanged(headphones(), devices.lookup()),
              ElementsAre(Action::unmute("speakers"), Action::mute("headphones")));
  EXPECT_EQ(policy.owned, muteChange("headphones"));
  // A repeated report of the output that is silenced already must not be taken for a move, which
  // would unmute and mute it again.
  EXPECT_THAT(policy.defaultOutputChanged(headphones(true), devices.lookup()), IsEmpty());
  // No default output any more: the silenced one is put back and nothing else silenced.
  devices.put(headphones(true));
  EXPECT_THAT(policy.defaultOutputChanged(std::nullopt, devices.lookup()),
              ElementsAre(Action::unmute("headphones")));
  EXPECT_FALSE(policy.owned);
}

// The headphones could be muted here, so the empty result comes from the policy being idle and not
// from the device.
TEST_F(SpeakerMutePolicyStreaming, IgnoresDefaultOutputChangesWhenNotStreaming) {
  devices.put(headphones());
  EXPECT_THAT(policy.defaultOutputChanged(headphones(), devices.lookup()), IsEmpty());
  EXPECT_FALSE(policy.owned);
}

// The speakers are in no map at the end of the streaming, so they cannot be unmuted. The change
// then waits in `pending`, survives a device list that still lacks them, and leaves the list once
// the unmute is asked for.
TEST_F(SpeakerMutePolicyStreaming, KeepsTheChangeOfAnAbsentDeviceUntilItReturns) {
  policy.beginStreaming(speakers());
  EXPECT_THAT(policy.endStreaming(devices.lookup()), IsEmpty());
  EXPECT_THAT(policy.pending, ElementsAre(muteChange("speakers")));
  // Still absent: still waiting.
  EXPECT_THAT(policy.deviceListChanged(std::nullopt, devices.lookup()), IsEmpty());
  EXPECT_THAT(policy.pending, ElementsAre(muteChange("speakers")));
  devices.put(speakers(true));
  EXPECT_THAT(policy.deviceListChanged(std::nullopt, devices.lookup()),
              ElementsAre(Action::unmute("speakers")));
  EXPECT_THAT(policy.pending, IsEmpty());
}

// The device comes back unmuted, so there is nothing left to undo. The change has to be dropped as
// well: kept, it would later undo a mute that the user had set.
TEST_F(SpeakerMutePolicyStreaming, ForgetsAPendingChangeTheUserUndidMeanwhile) {
  policy.beginStreaming(speakers());
  policy.endStreaming(devices.lookup());
  devices.put(speakers(false));
  EXPECT_THAT(policy.deviceListChanged(std::nullopt, devices.lookup()), IsEmpty());
  EXPECT_THAT(policy.pending, IsEmpty());
}

TEST_F(SpeakerMutePolicyStreaming, AdoptsAnEarlierSilencingOfTheNewDefaultOutput) {
  SpeakerMutePolicy restarted({volumeChange("usb", 0.4f)});
  devices.put(volumeOnly(0.0f));
  EXPECT_THAT(restarted.beginStreaming(volumeOnly(0.0f)), IsEmpty());
  // The device is silent because of the earlier run, and its present volume of 0 is no use for
  // going back. Taking over the old change keeps the 0.4, which the end of this streaming then
  // restores.
  EXPECT_EQ(restarted.owned, volumeChange("usb", 0.4f));
  EXPECT_THAT(restarted.pending, IsEmpty());
  EXPECT_THAT(restarted.endStreaming(devices.lookup()),
              ElementsAre(Action::setVolume("usb", 0.4f)));
}

// At 0.9 the device is audible, so the old change with its 0.4 no longer applies. The device is
// silenced afresh and 0.9 becomes the volume to return to.
TEST_F(SpeakerMutePolicyStreaming, DropsAnEarlierSilencingTheUserUndidAndSilencesAnew) {
  SpeakerMutePolicy restarted({volumeChange("usb", 0.4f)});
  EXPECT_THAT(restarted.beginStreaming(volumeOnly(0.9f)), ElementsAre(Action::setVolume("usb", 0)));
  EXPECT_EQ(restarted.owned, volumeChange("usb", 0.9f));
  EXPECT_THAT(restarted.pending, IsEmpty());
}

TEST_F(SpeakerMutePolicyStreaming, KeepsThePendingChangeOfTheDefaultOutputWhileSilencing) {
  SpeakerMutePolicy restarted({muteChange("speakers"), muteChange("headphones")});
  devices.put(speakers(true));
  devices.put(headphones(true));
  // Beginning without an output turns streaming on while both leftovers stay pending, so the next
  // call has to choose between them.
  restarted.beginStreaming(std::nullopt);
  // Both devices are present and muted, but the speakers are the default output and should be
  // silent now. Unmuting them would let sound out in the middle of the streaming, so only the
  // headphones are put back.
  EXPECT_THAT(restarted.deviceListChanged("speakers", devices.lookup()),
              ElementsAre(Action::unmute("headphones")));
  EXPECT_THAT(restarted.pending, ElementsAre(muteChange("speakers")));
  // Once taken over, or when not streaming, nothing is kept back.
  restarted.userTookOver = true;
  EXPECT_THAT(restarted.deviceListChanged("speakers", devices.lookup()),
              ElementsAre(Action::unmute("speakers")));
}

// Five changes meet every outcome at once: a and b are undone, c is absent and waits, d has no old
// volume and is dropped, and e waits because its uid is passed as the one to keep.
TEST_F(SpeakerMutePolicyStreaming, RetriesPendingChangesInOrderAndKeepsTheRestInOrder) {
  SpeakerMutePolicy restarted({muteChange("a"), volumeChange("b", 0.6f), muteChange("c"),
                               volumeChange("d", std::nullopt), muteChange("e")});
  devices.put({"a", true, true, true, 0.5f});
  devices.put({"b", false, false, true, 0.0f});
  devices.put({"d", false, false, true, 0.0f});
  devices.put({"e", true, true, true, 0.5f});
  EXPECT_THAT(restarted.retryPending(std::string("e"), devices.lookup()),
              ElementsAre(Action::unmute("a"), Action::setVolume("b", 0.6f)));
  // c is absent, e is kept; d had no volume to go back to and is forgotten.
  EXPECT_THAT(restarted.pending, ElementsAre(muteChange("c"), muteChange("e")));
}

TEST_F(SpeakerMutePolicyStreaming, AReleasedChangeReplacesAnOlderOneOfItsDeviceAndTheOldestGo) {
  std::vector<Change> eight;
  for (int index = 0; index < 8; ++index)
    eight.push_back(muteChange("device" + std::to_string(index)));
  // The change for the speakers sits in the middle of the list with another method, so the test
  // can see that it is removed there and that a new one is added at the end.
  eight[3] = volumeChange("speakers", 0.2f);
  SpeakerMutePolicy full(eight);
  full.beginStreaming(speakers());  // drops the pending "speakers" change: not silent any more
  EXPECT_EQ(full.pending.size(), 7u);
  full.endStreaming(devices.lookup());  // absent: pending again, at the end
  ASSERT_EQ(full.pending.size(), 8u);
  EXPECT_EQ(full.pending.back(), muteChange("speakers"));

  // The list holds eight again, with "device0" at its front. Releasing the absent headphones would
  // make nine, so "device0" goes and "device1" becomes the oldest.
  full.beginStreaming(headphones());
  full.endStreaming(devices.lookup());  // a ninth: the oldest goes
  ASSERT_EQ(full.pending.size(), 8u);
  EXPECT_EQ(full.pending.front().uid, "device1");
  EXPECT_EQ(full.pending.back(), muteChange("headphones"));
}

TEST_F(SpeakerMutePolicyStreaming, KeepsAFailedUndoingPendingLikeAnAbsentDevice) {
  SpeakerMutePolicy restarted({muteChange("speakers"), muteChange("a")});
  // Keeping a change for a device that is listed already moves it to the end instead of listing it
  // twice, so {speakers, a} becomes {a, speakers}.
  restarted.keepPending(muteChange("speakers"));
  EXPECT_THAT(restarted.pending, ElementsAre(muteChange("a"), muteChange("speakers")));
  // Eight more changes after these two would make ten, so the two oldest go and "0" is at the
  // front.
  for (int index = 0; index < 8; ++index) restarted.keepPending(muteChange(std::to_string(index)));
  EXPECT_EQ(restarted.pending.size(), 8u);
  EXPECT_EQ(restarted.pending.front(), muteChange("0"));
}

TEST_F(SpeakerMutePolicyStreaming, ListsTheOwnedChangeAfterThePendingOnesAsTheNewest) {
  SpeakerMutePolicy restarted({muteChange("a")});
  restarted.beginStreaming(speakers());
  // The record holds the owned change too. With the pending ones alone, a crash during a streaming
  // would leave the speakers muted and no trace of it.
  const auto record = restarted.outstanding();
  EXPECT_THAT(record, ElementsAre(muteChange("a"), muteChange("speakers")));

  // Read back after a crash, the owned change is the newest: put back last, trimmed last.
  devices.put(speakers(true));
  devices.put({"a", true, true, false, std::nullopt});
  SpeakerMutePolicy again(record);
  EXPECT_THAT(again.retryPending(std::nullopt, devices.lookup()),
              ElementsAre(Action::unmute("a"), Action::unmute("speakers")));
}

// The volume is 0.5 because a float and a double hold it exactly; 0.7f widened to a double would
// not equal 0.7 in the expected JSON. The record is also read back, so writing and reading have to
// agree.
TEST(SpeakerMutePolicyRecord, WritesOneObjectPerChangeLeavingOutAMissingVolume) {
  const auto record = SpeakerMutePolicy::recordJSON(
      {muteChange("BuiltInSpeakerDevice"), volumeChange("usb", 0.5f)});
  EXPECT_EQ(record, nlohmann::json::parse(R"([
      {"uid": "BuiltInSpeakerDevice", "method": "mute"},
      {"uid": "usb", "method": "volume", "previousVolume": 0.5}])"));
  EXPECT_EQ(SpeakerMutePolicy::fromRecordJSON(record),
            (std::vector<Change>{muteChange("BuiltInSpeakerDevice"), volumeChange("usb", 0.5f)}));
  EXPECT_EQ(SpeakerMutePolicy::recordJSON({}), nlohmann::json::array());
}

// One row: a JSON text and the changes read from it. An empty optional means that the record was
// refused, which differs from an empty list, the valid record of no changes.
struct ReadCase {
  std::string name;
  std::string json;
  std::optional<std::vector<Change>> changes;
};

// Reading is all or nothing: one bad entry makes the whole record unusable, even when the entry
// before it is good. An absent or null volume and unknown keys are accepted, but a volume of the
// wrong type is not.
TEST(SpeakerMutePolicyRecord, ReadsOnlyWellFormedRecords) {
  using Changes = std::vector<Change>;
  const std::vector<ReadCase> cases = {
      {"a volume change", R"([{"uid": "dev", "method": "volume", "previousVolume": 0.5}])",
       Changes{volumeChange("dev", 0.5f)}},
      {"a mute change without a volume", R"([{"uid": "dev", "method": "mute"}])",
       Changes{muteChange("dev")}},
      {"a volume change without a volume", R"([{"uid": "dev", "method": "volume"}])",
       Changes{volumeChange("dev", std::nullopt)}},
      {"a null volume is no volume",
       R"([{"uid": "dev", "method": "volume", "previousVolume": null}])",
       Changes{volumeChange("dev", std::nullopt)}},
      {"unknown keys are ignored", R"([{"uid": "dev", "method": "mute", "since": 5}])",
       Changes{muteChange("dev")}},
      {"an empty list", "[]", Changes{}},
      {"another method spoils the whole array",
       R"([{"uid": "a", "method": "mute"}, {"uid": "b", "method": "dim"}])", std::nullopt},
      {"a missing uid", R"([{"method": "mute"}])", std::nullopt},
      {"a missing method", R"([{"uid": "dev"}])", std::nullopt},
      {"a uid that is no text", R"([{"uid": 7, "method": "mute"}])", std::nullopt},
      {"a method that is no text", R"([{"uid": "dev", "method": 1}])", std::nullopt},
      {"a volume that is no number",
       R"([{"uid": "dev", "method": "volume", "previousVolume": "0.5"}])", std::nullopt},
      {"an entry that is no object", R"(["dev"])", std::nullopt},
      {"no array", R"({"uid": "dev", "method": "mute"})", std::nullopt},
  };
  for (const auto& testCase : cases) {
    // The texts are all valid JSON, since the parser would throw on anything else before the
    // reader saw it. Only their shape is under test.
    EXPECT_EQ(SpeakerMutePolicy::fromRecordJSON(nlohmann::json::parse(testCase.json)),
              testCase.changes)
        << testCase.name;
  }
}

}  // namespace
}  // namespace orva
