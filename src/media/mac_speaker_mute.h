#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "media/host_sink_routing.h"
#include "media/speaker_mute_policy.h"
#include "platform/audio/capture_target.h"
#include "platform/audio/sound_server.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/settings/settings.h"
#include "platform/uuid.h"

namespace orva {

// The one owner of the computer's speaker state. Sessions say when they start and stop
// streaming sound; while at least one streams, the speakers are silent, and afterwards they are
// as the user had them. Every decision comes from SpeakerMutePolicy; this carries the actions
// out on the sound server, where silencing a sink means moving its sound into the host's null
// sink (HostSinkRouting): a policy `mute` is that move, `unmute` the move back. The changes
// still to undo are stored in the settings before anything is touched, so the next start puts
// back what a crash left, and the application's shutdown on a termination signal calls quit().
//
// How the sound server maps onto the policy: a device is a sink, by name; it can always be
// silenced (canMute) except the host's own sink, and it counts as silenced (isMuted) while the
// host's sink is the default output. No volume is ever touched. A user who makes another sink
// the default while the sound is routed away takes the output over; the phone's capture then
// records the sink the user chose (the capture target), and the host's sink again once the
// streaming ends.
class MacSpeakerMute : public std::enable_shared_from_this<MacSpeakerMute> {
 public:
  static constexpr std::string_view kRecordKey = "audio.mutedByORVA";

  // Reads the stored record (an unreadable one counts as empty); puts nothing back yet, which is
  // restoreLeftovers()'s job. `mainQueue` runs onChange. `captureTarget` is where the phone's
  // capture records; none when no capture follows this speaker mute.
  static std::shared_ptr<MacSpeakerMute> make(
      std::shared_ptr<Settings> settings, audio::SoundServerRef server, QueueRef mainQueue,
      std::shared_ptr<audio::CaptureTarget> captureTarget = nullptr);
  ~MacSpeakerMute();
  MacSpeakerMute(const MacSpeakerMute&) = delete;
  MacSpeakerMute& operator=(const MacSpeakerMute&) = delete;

  // Told on the main queue whether the speakers are silenced for streaming now. Set it on the
  // main queue.
  std::function<void(bool silenced)> onChange;

  // Each returns at once and does its work on queue().
  // At start-up: puts back what an earlier run left silenced.
  void restoreLeftovers();
  // A session's sound has really started to arrive.
  void streamingStarted(const Uuid& session);
  // The session no longer streams sound; an unknown id changes nothing.
  void streamingStopped(const Uuid& session);

  // The application is quitting: nothing is silenced any more, the speakers are put back and the
  // host's sink goes away. Waits at most `patience`; false when that was not enough (the work
  // goes on). Never from queue().
  bool quit(std::chrono::milliseconds patience);

  // What the policy holds now; for the tests. Never from queue().
  SpeakerMutePolicy policy();

  const SerialQueueRef& queue() const { return queue_; }

 private:
  using Decision = std::function<std::vector<SpeakerMutePolicy::Action>(SpeakerMutePolicy&)>;

  MacSpeakerMute(std::shared_ptr<Settings> settings, audio::SoundServerRef server,
                 QueueRef mainQueue, std::shared_ptr<audio::CaptureTarget> captureTarget);
  void listen();

  void run(const Decision& decision);
  bool perform(const SpeakerMutePolicy::Action& action);
  void saveMarker(const std::vector<SpeakerMutePolicy::Change>& changes);
  void updateListening();
  void publish();
  void steerCapture();
  void handOffIfStranded();
  void heard(audio::ServerEvent event, std::uint32_t index);
  void userChangedDefault();
  void endAll();

  std::optional<SpeakerMutePolicy::Device> defaultOutput();
  std::optional<SpeakerMutePolicy::Device> device(const std::string& uid);
  std::optional<std::string> defaultSink();
  SpeakerMutePolicy::Lookup lookup();

  const std::shared_ptr<Settings> settings_;
  const audio::SoundServerRef server_;
  const QueueRef mainQueue_;
  const std::shared_ptr<audio::CaptureTarget> captureTarget_;
  const SerialQueueRef queue_;

  SpeakerMutePolicy policy_;
  std::vector<SpeakerMutePolicy::Change> savedMarker_;
  std::set<Uuid> owners_;
  bool quitting_ = false;
  bool published_ = false;
  bool systemListening_ = false;
  HostSinkRouting routing_;
};

using MacSpeakerMuteRef = std::shared_ptr<MacSpeakerMute>;

}  // namespace orva
