#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/capture_source.h"
#include "platform/audio/pulse_client.h"

struct pa_stream;
struct pa_operation;

namespace orva::audio {

// A record stream of one source on the sound server, delivering 32-bit float samples. It keeps
// its client alive; its handlers run on the client's thread.
//
// The stream can be moved to another source while it records, keeping its format and its
// buffers, so the sound goes on without a gap. The server moves a stream by itself only when its
// source goes away; such a stream ends (with onEnded) rather than quietly recording some other
// source, and nothing it recorded there is delivered.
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

  // Records `source` from now on. Returns at once; the server moves the stream soon after (once
  // it has started, and one move at a time, the last source asked for winning). A move the
  // server refuses ends the stream. Any thread.
  void moveTo(const std::string& source);

 private:
  PulseRecordStream(PulseClientRef client, std::string source, int sampleRate, int channels,
                    CaptureSource::Handlers handlers);
  void closeLocked();
  void stateChanged();
  void readable();
  void moved();
  void moveFinished(bool succeeded);
  void settle();
  void abandon(const SoundServerError& error);
  std::string currentSource() const;

  const PulseClientRef client_;
  const PcmFormat format_;
  CaptureSource::Handlers handlers_;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
  bool ended_ = false;
  // The source the stream should record, and the one a move of ours is taking it to.
  std::string wanted_;
  std::optional<std::string> movingTo_;
  pa_operation* move_ = nullptr;
  // Moved by the server onto a source we did not ask for: what arrives there is not delivered.
  bool astray_ = false;
};

}  // namespace orva::audio
