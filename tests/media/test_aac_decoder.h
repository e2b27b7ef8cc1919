#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "protocol/host_message.h"

namespace orva::test {

// The AudioSpecificConfig inside an AAC magic cookie, as the phone's converter finds it: an
// ES_Descriptor (tag 0x03) holding a DecoderConfigDescriptor (tag 0x04) for MPEG-4 audio (object
// type 0x40, stream type 5) whose DecoderSpecificInfo (tag 0x05) it is. Read strictly: nothing
// when any tag, size or field is not what such a cookie holds.
std::optional<Bytes> audioSpecificConfigOf(ByteView cookie);

// Stands in for the phone's decoder: libfdk-aac set up with the configuration in the cookie of
// an AudioInfo, decoding raw packets into interleaved 16-bit samples.
class TestAacDecoder {
 public:
  // Nothing when the cookie cannot be read or the decoder refuses its configuration.
  static std::unique_ptr<TestAacDecoder> make(const AudioInfo& info);
  ~TestAacDecoder();

  // Decodes one packet and appends its samples; false when the decoder rejects it.
  bool decode(ByteView packet);

  const std::vector<std::int16_t>& samples() const { return samples_; }
  // From the decoder's stream information, once a packet was decoded.
  int channels() const { return channels_; }
  int frameSize() const { return frameSize_; }

 private:
  struct Handle;
  explicit TestAacDecoder(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
  std::vector<std::int16_t> samples_;
  int channels_ = 0;
  int frameSize_ = 0;
};

// The frequency of the first channel of interleaved samples, from its upward zero crossings.
double toneFrequency(std::span<const std::int16_t> samples, int channels, double sampleRate);

// The largest magnitude of interleaved samples, full scale being 32768.
int peakOf(std::span<const std::int16_t> samples);

}  // namespace orva::test
