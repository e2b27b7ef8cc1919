#pragma once

#include <functional>
#include <memory>

#include "media/audio_capture.h"
#include "platform/audio/sound_server.h"

namespace orva {

// The computer's sound as the host meets it on this desktop: through the user's sound server
// (PulseAudio, or PipeWire's PulseAudio server), where the host's null sink collects what the
// computer plays while a phone listens.
struct DesktopSound {
  // For HostSession::Environment::makeAudio: each call makes one session's capture of the host
  // sink's monitor. The captures share one connection to the sound server, made at the first
  // call, so a program whose phones never ask for sound never talks to the server. Any thread.
  static std::function<std::shared_ptr<AudioCapture>()> captureMaker();

  // The sound server for the speaker mute (MacSpeakerMute::make), on a connection of its own.
  static audio::SoundServerRef soundServer();
};

}  // namespace orva
