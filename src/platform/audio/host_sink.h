#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/pulse_client.h"
#include "platform/audio/sound_server_error.h"

namespace orva::audio {

// The null sink the host owns: while a phone hears the computer, the computer's sound plays into
// it instead of the speakers, and the host captures its monitor. A muted sink's monitor is
// silent, so silencing the speakers is done by moving the sound here, never by muting.
struct HostSink {
  static constexpr std::string_view kName = "orva_phone";
  static constexpr std::string_view kDescription = "ORVA phone";
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  static std::string monitorName() { return std::string(kName) + ".monitor"; }

  // Loads the sink unless it exists. Merely loading it never makes it the default output: a
  // server that remembers it as the default from an earlier run would otherwise switch to it,
  // silencing the speakers with nothing recorded to put them back.
  static std::optional<SoundServerError> ensure(PulseClient& client);

  // Unloads the sink when it exists; streams still on it fall back to the default output.
  static std::optional<SoundServerError> remove(PulseClient& client);
};

}  // namespace orva::audio
