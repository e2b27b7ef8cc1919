/*
 * Passes the host sink calls to HostSink, which works through the same client as the server's
 * other requests.
 */
#include "platform/audio/pulse_sound_server.h"

#include "platform/audio/host_sink.h"

namespace orva::audio {

std::string PulseSoundServer::hostSinkName() const { return std::string(HostSink::kName); }

std::optional<SoundServerError> PulseSoundServer::ensureHostSink() {
  return HostSink::ensure(*client_);
}

std::optional<SoundServerError> PulseSoundServer::removeHostSink() {
  return HostSink::remove(*client_);
}

}  // namespace orva::audio
