#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/audio/capture_source.h"
#include "platform/audio/pulse_client.h"

struct pa_stream;

namespace orva::audio {

// A record stream of one source on the sound server, delivering 32-bit float samples. It keeps
// its client alive; its handlers run on the client's thread.
class PulseRecordStream final : public CaptureStream {
 public:
  // How much sound each delivery holds: small, so that sound reaches the phone soon.
  static constexpr std::chrono::milliseconds kFragment{10};

  static SoundResult<std::shared_ptr<PulseRecordStream>> open(PulseClientRef client,
                                                              const std::string& source,
                                                              int sampleRate, int channels,
                                                              CaptureSource::Handlers handlers);
  ~PulseRecordStream() override;

  void close() override;

 private:
  PulseRecordStream(PulseClientRef client, int sampleRate, int channels,
                    CaptureSource::Handlers handlers);
  void closeLocked();
  void stateChanged();
  void readable();

  const PulseClientRef client_;
  const PcmFormat format_;
  CaptureSource::Handlers handlers_;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
};

// The host's capture source: the monitor of the host's null sink, loaded when missing.
class HostSinkCaptureSource final : public CaptureSource {
 public:
  explicit HostSinkCaptureSource(PulseClientRef client) : client_(std::move(client)) {}
  SoundResult<std::shared_ptr<CaptureStream>> open(Handlers handlers) override;

 private:
  const PulseClientRef client_;
};

}  // namespace orva::audio
