#include "platform/audio/pulse_record_stream.h"

#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <cstring>
#include <utility>
#include <variant>

#include "platform/audio/host_sink.h"

namespace orva::audio {

SoundResult<std::shared_ptr<PulseRecordStream>> PulseRecordStream::open(
    PulseClientRef client, const std::string& source, int sampleRate, int channels,
    CaptureSource::Handlers handlers) {
  if (client->onClientThread()) {
    return SoundServerError{SoundServerError::Kind::refused, 0,
                            "a record stream opened from the client's own thread"};
  }
  std::shared_ptr<PulseRecordStream> stream(
      new PulseRecordStream(client, sampleRate, channels, std::move(handlers)));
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
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(kFragment.count()) * 1000, &format));
  // DONT_MOVE: should the source go away, the stream fails (and the capture says so) rather than
  // quietly recording some other source.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream->stream_, source.c_str(), &attributes, flags) < 0) {
    auto error = pulseError(SoundServerError::Kind::refused, pa_context_errno(connection));
    stream->closeLocked();
    return error;
  }
  return stream;
}

PulseRecordStream::PulseRecordStream(PulseClientRef client, int sampleRate, int channels,
                                     CaptureSource::Handlers handlers)
    : client_(std::move(client)),
      format_{static_cast<double>(sampleRate), channels, PcmFormat::Sample::float32},
      handlers_(std::move(handlers)) {}

PulseRecordStream::~PulseRecordStream() { close(); }

void PulseRecordStream::close() {
  if (client_->onClientThread()) return closeLocked();
  PulseClient::Lock lock(*client_);
  closeLocked();
}

void PulseRecordStream::closeLocked() {
  handlers_ = {};
  if (stream_ == nullptr) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseRecordStream::stateChanged() {
  const auto state = pa_stream_get_state(stream_);
  if (state == PA_STREAM_READY && !started_) {
    started_ = true;
    if (handlers_.onReady) handlers_.onReady(std::nullopt);
    return;
  }
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  auto error = pulseError(SoundServerError::Kind::unreachable,
                          pa_context_errno(pa_stream_get_context(stream_)));
  auto handlers = std::move(handlers_);
  handlers_ = {};
  if (!started_) {
    if (handlers.onReady) handlers.onReady(error);
  } else if (handlers.onEnded) {
    handlers.onEnded(error);
  }
}

void PulseRecordStream::readable() {
  while (stream_ != nullptr && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (no data for a stretch) carries no samples; the clock only follows real sound.
    if (data != nullptr && handlers_.onData) {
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

SoundResult<std::shared_ptr<CaptureStream>> HostSinkCaptureSource::open(Handlers handlers) {
  if (auto error = HostSink::ensure(*client_)) return *error;
  auto stream = PulseRecordStream::open(client_, HostSink::monitorName(), HostSink::kSampleRate,
                                        HostSink::kChannels, std::move(handlers));
  if (auto* error = std::get_if<SoundServerError>(&stream)) return *error;
  return std::shared_ptr<CaptureStream>(std::get<std::shared_ptr<PulseRecordStream>>(stream));
}

}  // namespace orva::audio
