#include "app/desktop_sound.h"

#include <mutex>

#include "platform/audio/host_sink.h"
#include "platform/audio/host_sink_capture_source.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_sound_server.h"

namespace orva {

namespace {

// What the sound server lists as the client.
constexpr const char* kClientName = "ORVA";

}  // namespace

std::function<std::shared_ptr<AudioCapture>()> DesktopSound::captureMaker(
    std::shared_ptr<audio::CaptureTarget> target) {
  struct Shared {
    std::mutex lock;
    audio::PulseClientRef client;
  };
  return [shared = std::make_shared<Shared>(), target = std::move(target)] {
    audio::PulseClientRef client;
    {
      std::lock_guard guard(shared->lock);
      if (!shared->client) shared->client = audio::PulseClient::make(kClientName);
      client = shared->client;
    }
    return AudioCapture::make(
        std::make_shared<audio::HostSinkCaptureSource>(std::move(client), target));
  };
}

std::shared_ptr<audio::CaptureTarget> DesktopSound::captureTarget() {
  return std::make_shared<audio::CaptureTarget>(std::string(audio::HostSink::kName));
}

audio::SoundServerRef DesktopSound::soundServer() {
  return std::make_shared<audio::PulseSoundServer>(audio::PulseClient::make(kClientName));
}

}  // namespace orva
