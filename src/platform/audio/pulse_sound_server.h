/*
 * Adapts PulseClient to the SoundServer interface, so that callers need not know libpulse. Nearly
 * every call goes straight to the client and returns its result unchanged, so blocking, time
 * limits and the ban on requests from the client's own thread apply here too. What the interface
 * calls a stream is a sink input to the client.
 */
#pragma once

#include "platform/audio/pulse_client.h"
#include "platform/audio/sound_server.h"

namespace orva::audio {

// The sound server through libpulse, with the host's null sink of HostSink.
class PulseSoundServer final : public SoundServer {
 public:
  explicit PulseSoundServer(PulseClientRef client) : client_(std::move(client)) {}

  std::string hostSinkName() const override;
  SoundResult<std::string> defaultSink() override { return client_->defaultSinkName(); }
  SoundResult<std::vector<SinkInfo>> sinks() override { return client_->sinks(); }
  SoundResult<std::vector<SinkInputInfo>> streams() override { return client_->sinkInputs(); }
  std::optional<SoundServerError> setDefaultSink(const std::string& name) override {
    return client_->setDefaultSink(name);
  }
  std::optional<SoundServerError> moveStream(std::uint32_t stream,
                                             const std::string& sink) override {
    return client_->moveSinkInput(stream, sink);
  }
  std::optional<SoundServerError> ensureHostSink() override;
  std::optional<SoundServerError> removeHostSink() override;
  void setEventHandler(EventHandler handler) override {
    client_->setEventHandler(std::move(handler));
  }
  std::optional<SoundServerError> setListening(bool listening) override {
    return client_->setSubscribed(listening);
  }

 private:
  // Shared ownership keeps the client alive as long as this object; it is used without a check, so
  // it must not be null.
  const PulseClientRef client_;
};

}  // namespace orva::audio
