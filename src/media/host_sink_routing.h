#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/audio/sound_server.h"

namespace orva {

// How the speakers are silenced on this platform. Muting a sink would silence its monitor too,
// and with it the phone, so the sound is moved instead: the host's null sink becomes the default
// output and every playing stream goes there (the capture records its monitor); putting back
// makes the user's sink the default again and returns the streams. Used only on the speaker
// mute's queue.
class HostSinkRouting {
 public:
  explicit HostSinkRouting(audio::SoundServerRef server) : server_(std::move(server)) {}

  // Whether `sink` is the host's own null sink.
  bool isHostSink(const std::string& sink) const { return sink == server_->hostSinkName(); }

  // Makes the host sink the default output and moves every playing stream onto it, remembering
  // where each came from. Fails only when the default could not be switched; a stream that
  // cannot be moved is logged and left.
  std::optional<audio::SoundServerError> routeAway();

  // Makes `sink` the default output again and moves the streams back: each to the sink it came
  // from when that is still there, the rest from the host sink to `sink`. Fails only when the
  // default could not be switched.
  std::optional<audio::SoundServerError> putBack(const std::string& sink);

  // A stream that began while the sound is routed away: onto the host sink with the others.
  void follow(std::uint32_t stream);

  // The host sink is the default output but nothing is routed on purpose (its sink went away, or
  // an earlier run left it so without a record): the default goes to another sink, so the user
  // is never left without sound. The sink chosen, or nothing when none was needed or possible.
  std::optional<std::string> handOffIfStranded();

 private:
  std::optional<std::string> sinkName(std::uint32_t index);
  void moveStreamsBack(const std::string& fallback);

  const audio::SoundServerRef server_;
  // Where each stream moved to the host sink was playing before, by stream index.
  std::map<std::uint32_t, std::string> origins_;
};

}  // namespace orva
