#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/capture_source.h"
#include "platform/audio/capture_target.h"
#include "platform/audio/pulse_client.h"

namespace orva::audio {

class PulseRecordStream;

// The host's capture source: the monitor of the sink the capture target names, which is the
// host's null sink (loaded when missing) unless the user took the sound to another output while a
// phone listens. Its streams follow the target for as long as they are open, moved rather than
// reopened, so the phone's sound goes on without a gap.
class HostSinkCaptureSource final : public CaptureSource {
 public:
  HostSinkCaptureSource(PulseClientRef client, std::shared_ptr<CaptureTarget> target);
  ~HostSinkCaptureSource() override;
  HostSinkCaptureSource(const HostSinkCaptureSource&) = delete;
  HostSinkCaptureSource& operator=(const HostSinkCaptureSource&) = delete;

  SoundResult<std::shared_ptr<CaptureStream>> open(Handlers handlers) override;

 private:
  // The open streams, shared with the target's listener, which may outlive this source briefly.
  struct Followers {
    explicit Followers(PulseClientRef client) : client(std::move(client)) {}
    // Moves every open stream to the monitor of the target's sink as it is now. Under `lock`.
    void followLocked(const CaptureTarget& target);

    const PulseClientRef client;
    std::mutex lock;  // one move at a time, so the newest target is the one that stays
    std::vector<std::weak_ptr<PulseRecordStream>> streams;
  };

  const PulseClientRef client_;
  const std::shared_ptr<CaptureTarget> target_;
  const std::shared_ptr<Followers> followers_;
  std::uint64_t watch_ = 0;
};

}  // namespace orva::audio
