#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/audio/pcm_buffer.h"
#include "platform/audio/sound_server_error.h"

namespace orva::audio {

// One open capture of the host's sound.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Ends the capture. Once it returns no handler of this stream runs again.
  virtual void close() = 0;
};

// Where the host's sound is captured from. A narrow interface so that tests can hand the capture
// buffers of their own.
class CaptureSource {
 public:
  struct Handlers {
    // Whether the stream started; called once, unless the stream is closed first.
    std::function<void(const std::optional<SoundServerError>& error)> onReady;
    // A run of captured sound.
    std::function<void(PcmBuffer buffer)> onData;
    // The stream stopped on its own after it had started.
    std::function<void(const SoundServerError& error)> onEnded;
  };

  virtual ~CaptureSource() = default;

  // Opens a stream; its handlers run on a thread of the source and must only hand the work on.
  // May block while the sound server answers; never call it from a handler.
  virtual SoundResult<std::shared_ptr<CaptureStream>> open(Handlers handlers) = 0;
};

using CaptureSourceRef = std::shared_ptr<CaptureSource>;

}  // namespace orva::audio
