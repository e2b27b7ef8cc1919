#pragma once

#include <memory>

#include "platform/video/codec_session.h"

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace orva::video {

// One libavcodec encoder set up for a live screen: no frame reordering, no look-ahead, one picture
// out for each picture in, key frames (IDR) only on demand or when the encoder sees fit, and the
// parameter sets in the codec's global header instead of in the stream.
class LibavCodecSession final : public CodecSession {
 public:
  static OpenResult open(const SessionSpec& spec);
  ~LibavCodecSession() override;

  std::int32_t encode(const std::shared_ptr<const VideoPicture>& picture, bool forceKeyframe,
                      std::int64_t presentationMicros, std::vector<EncodedSample>& out) override;
  void drain(std::vector<EncodedSample>& out) override;
  bool setBitrate(std::int64_t bitsPerSecond) override;
  bool usesHardware() const override { return spec_.engine == Engine::hardware; }
  std::string_view encoderName() const override;

 private:
  struct ContextFree {
    void operator()(AVCodecContext* context) const;
  };
  struct BufferFree {
    void operator()(AVBufferRef* buffer) const;
  };
  using ContextPtr = std::unique_ptr<AVCodecContext, ContextFree>;
  using BufferPtr = std::unique_ptr<AVBufferRef, BufferFree>;

  LibavCodecSession(const SessionSpec& spec, ContextPtr context, BufferPtr hardwareFrames);

  // The picture as the encoder takes it: the caller's memory for software, a graphics-card
  // surface for hardware. Null on failure, with `status` set.
  AVFrame* frameFor(const std::shared_ptr<const VideoPicture>& picture, std::int32_t& status);
  AVFrame* uploadedFrame(const VideoPicture& picture, std::int32_t& status);
  // 0, or the library's error.
  std::int32_t collectPackets(std::vector<EncodedSample>& out);
  EncodedSample sampleOf(AVPacket* packet);

  SessionSpec spec_;
  ContextPtr context_;
  BufferPtr hardwareFrames_;  // the surface pool; null for software
  std::shared_ptr<const EncodedSample::ParameterSets> format_;
  bool drained_ = false;
};

}  // namespace orva::video
