/*
 * Opens a libpulse record stream on a PulseClient's connection, hands each fragment to the capture
 * handlers, and steers the stream between sources. libpulse's callbacks and the callers' threads
 * share one state, guarded by the client's lock, which the callbacks already hold. moveTo() only
 * records the wish in wanted_; settle() turns it into a server request and moveFinished() judges
 * the answer, calling settle() again. Failures reach onReady before the stream has started and
 * onEnded after it.
 */
#include "platform/audio/pulse_record_stream.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <cstring>
#include <utility>
#include <variant>

namespace orva::audio {

// An error returned here is the only report of it; once a stream is returned, onReady tells
// whether it really started. The stream is declared before the lock, so on an early return the
// lock is released first and the destructor's close() can take it itself.
SoundResult<std::shared_ptr<PulseRecordStream>> PulseRecordStream::open(
    PulseClientRef client, const std::string& source, int sampleRate, int channels,
    CaptureSource::Handlers handlers) {
  if (client->onClientThread()) {
    return SoundServerError{SoundServerError::Kind::refused, 0,
                            "a record stream opened from the client's own thread"};
  }
  std::shared_ptr<PulseRecordStream> stream(
      new PulseRecordStream(client, source, sampleRate, channels, std::move(handlers)));
  PulseClient::Lock lock(*client);
  auto context = client->readyContext(lock);
  if (auto* error = std::get_if<SoundServerError>(&context)) return *error;
  pa_context* connection = std::get<pa_context*>(context);

  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate),
                              static_cast<std::uint8_t>(channels)};
  stream->stream_ = pa_stream_new(connection, "ORVA sound capture", &format, nullptr);
  if (stream->stream_ == nullptr) {
    return pulseError(SoundServerError::Kind::refused, pa_context_errno(connection));
  }
  // The callbacks get a bare pointer, which keeps nothing alive; closeLocked() has to detach them
  // before the object goes.
  pa_stream_set_state_callback(
      stream->stream_,
      [](pa_stream*, void* self) { static_cast<PulseRecordStream*>(self)->stateChanged(); },
      stream.get());
  pa_stream_set_read_callback(
      stream->stream_,
      [](pa_stream*, std::size_t, void* self) {
        static_cast<PulseRecordStream*>(self)->readable();
      },
      stream.get());
  pa_stream_set_moved_callback(
      stream->stream_,
      [](pa_stream*, void* self) { static_cast<PulseRecordStream*>(self)->moved(); }, stream.get());
  // All ones leaves a field to the server. Only the fragment size is chosen: 10 ms become 10000
  // µs, which at 48000 Hz with two float channels is 480 frames of 8 bytes, 3840 bytes.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(kFragment.count()) * 1000, &format));
  // Movable, so that it can follow the sound to another output; moved() keeps the server from
  // taking it anywhere else.
  if (pa_stream_connect_record(stream->stream_, source.c_str(), &attributes,
                               PA_STREAM_ADJUST_LATENCY) < 0) {
    // The error is read before closing, since further libpulse calls may change the context's
    // error number.
    auto error = pulseError(SoundServerError::Kind::refused, pa_context_errno(connection));
    stream->closeLocked();
    return error;
  }
  return stream;
}

PulseRecordStream::PulseRecordStream(PulseClientRef client, std::string source, int sampleRate,
                                     int channels, CaptureSource::Handlers handlers)
    : client_(std::move(client)),
      format_{static_cast<double>(sampleRate), channels, PcmFormat::Sample::float32},
      handlers_(std::move(handlers)),
      wanted_(std::move(source)) {}

PulseRecordStream::~PulseRecordStream() { close(); }

// Takes the lock unless on the client's thread, which holds it already, so a handler may call this
// too.
void PulseRecordStream::close() {
  if (client_->onClientThread()) return closeLocked();
  PulseClient::Lock lock(*client_);
  closeLocked();
}

// Needs the client's lock. A second call finds stream_ null and does nothing, so the destructor
// may follow an explicit close().
void PulseRecordStream::closeLocked() {
  handlers_ = {};
  if (stream_ == nullptr) return;
  if (move_ != nullptr) {
    // Cancelled, its answer never reaches a stream that is gone.
    pa_operation_cancel(move_);
    pa_operation_unref(move_);
    move_ = nullptr;
  }
  movingTo_.reset();
  // Detached before the disconnect, which changes the stream's state and would call back into this
  // object; libpulse may also hold its own reference beyond our unref.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseRecordStream::stateChanged() {
  const auto state = pa_stream_get_state(stream_);
  if (state == PA_STREAM_READY && !started_) {
    started_ = true;
    if (handlers_.onReady) handlers_.onReady(std::nullopt);
    settle();  // a move asked for while the stream was still connecting
    return;
  }
  // Of the remaining states only the two final ones matter; the steps of connecting are passed
  // over.
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  ended_ = true;
  auto error = pulseError(SoundServerError::Kind::unreachable,
                          pa_context_errno(pa_stream_get_context(stream_)));
  // Moving the handlers out means a later state change finds none, so the end is reported once at
  // most.
  auto handlers = std::move(handlers_);
  handlers_ = {};
  if (!started_) {
    if (handlers.onReady) handlers.onReady(error);
  } else if (handlers.onEnded) {
    handlers.onEnded(error);
  }
}

// Empties libpulse's buffer fragment by fragment. Peeking does not advance it: each fragment,
// delivered or not, must be dropped before the next can be seen. Zero bytes means there is nothing
// to drop.
void PulseRecordStream::readable() {
  while (stream_ != nullptr && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (no data for a stretch) carries no samples; the clock only follows real sound.
    // Sound of a source we did not choose is never passed on.
    if (data != nullptr && !astray_ && handlers_.onData) {
      PcmBuffer buffer;
      buffer.format = format_;
      buffer.floats.resize(bytes / sizeof(float));
      std::memcpy(buffer.floats.data(), data, buffer.floats.size() * sizeof(float));
      handlers_.onData(std::move(buffer));
      if (stream_ == nullptr) return;  // the handler closed the stream
    }
    pa_stream_drop(stream_);
  }
}

// Calls may overlap a move under way. With B in flight and C asked for, movingTo_ stays B and
// wanted_ becomes C; the answer for B then starts the move to C.
void PulseRecordStream::moveTo(const std::string& source) {
  if (client_->onClientThread()) {
    wanted_ = source;
    return settle();
  }
  PulseClient::Lock lock(*client_);
  wanted_ = source;
  settle();
}

// The name libpulse holds for the stream's present source, or empty if it has none; needs a live
// stream_.
std::string PulseRecordStream::currentSource() const {
  const char* name = pa_stream_get_device_name(stream_);
  return name != nullptr ? name : "";
}

// Brings the stream to wanted_ if it is not there, under the client's lock. While the stream is
// connecting or a move is in flight it does nothing, and no wish is lost: stateChanged() and
// moveFinished() call it again.
void PulseRecordStream::settle() {
  if (stream_ == nullptr || !started_ || ended_ || movingTo_) return;
  if (currentSource() == wanted_) {
    astray_ = false;
    return;
  }
  pa_context* context = pa_stream_get_context(stream_);
  move_ = pa_context_move_source_output_by_name(
      context, pa_stream_get_index(stream_), wanted_.c_str(),
      [](pa_context*, int success, void* self) {
        static_cast<PulseRecordStream*>(self)->moveFinished(success != 0);
      },
      this);
  if (move_ == nullptr) {
    return abandon(pulseError(SoundServerError::Kind::refused, pa_context_errno(context)));
  }
  // A copy, because wanted_ may change before the answer. The answer cannot arrive before this
  // line, as the lock is held.
  movingTo_ = wanted_;
}

void PulseRecordStream::moved() {
  // A move of ours is judged when the server answers it.
  if (stream_ == nullptr || ended_ || movingTo_) return;
  if (currentSource() == wanted_) {
    astray_ = false;
    return;
  }
  // The server took the stream elsewhere by itself, because its source went away (or someone
  // moved it by hand). It goes back, or ends when its source is gone.
  astray_ = true;
  // Until this move is answered, astray_ makes readable() discard what arrives. If the source is
  // gone the server refuses the move, and the stream ends.
  settle();
}

// Runs once for each move that was not cancelled; move_ and movingTo_ are both set then, and both
// are cleared before settle() may start another.
void PulseRecordStream::moveFinished(bool succeeded) {
  pa_operation_unref(move_);
  move_ = nullptr;
  const auto target = std::move(*movingTo_);
  movingTo_.reset();
  if (ended_) return;
  if (!succeeded) {
    return abandon(pulseError(SoundServerError::Kind::refused,
                              pa_context_errno(pa_stream_get_context(stream_))));
  }
  // moved() ignores changes during our own move, so a stream taken elsewhere meanwhile is caught
  // here. It is compared with the target of this move, not with wanted_, which may be newer.
  if (currentSource() != target) {
    return abandon(SoundServerError{SoundServerError::Kind::refused, 0,
                                    "the capture stream did not stay where it was moved"});
  }
  astray_ = false;
  settle();  // the source wanted may have changed meanwhile
}

// Ends the stream but leaves stream_ set; close() still has to release it. With the handlers moved
// out first, the state change that the disconnect causes reports nothing more.
void PulseRecordStream::abandon(const SoundServerError& error) {
  ended_ = true;
  auto handlers = std::move(handlers_);
  handlers_ = {};
  // Nothing of ours is left recording a source it was not meant for.
  pa_stream_disconnect(stream_);
  if (handlers.onEnded) handlers.onEnded(error);
}

}  // namespace orva::audio
