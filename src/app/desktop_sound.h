#pragma once

#include <functional>
#include <memory>

#include "media/audio_capture.h"
#include "platform/audio/capture_target.h"
#include "platform/audio/sound_server.h"

namespace orva {

// The computer's sound as the host meets it on this desktop: through the user's sound server
// (PulseAudio, or PipeWire's PulseAudio server), where the host's null sink collects what the
// computer plays while a phone listens.
struct DesktopSound {
  // For HostSession::Environment::makeAudio: each call makes one session's capture of the monitor
  // of the sink `target` names (the host's, unless the user took the sound elsewhere), following
  // it as it changes. The captures share one connection to the sound server, made at the first
  // call, so a program whose phones never ask for sound never talks to the server. Any thread.
  static std::function<std::shared_ptr<AudioCapture>()> captureMaker(
      std::shared_ptr<audio::CaptureTarget> target);

  // Which sink's monitor the phone's sound is captured from, starting on the host's sink: one for
  // the application, set by the speaker mute (MacSpeakerMute::make) and followed by the captures.
  static std::shared_ptr<audio::CaptureTarget> captureTarget();

  // The sound server for the speaker mute (MacSpeakerMute::make), on a connection of its own.
  static audio::SoundServerRef soundServer();
};

}  // namespace orva
