/*
 * Reads the decoder configuration out of an AAC magic cookie, feeds it to libfdk-aac and collects
 * the decoded samples for measuring. The cookie is a nest of tagged, length-prefixed descriptors,
 * which one helper peels off the front of a view step by step. The decoder can only be had through
 * make(), so decode() always finds a configured handle. Each decoded packet adds to one growing
 * sample buffer, which the two measuring functions can take as a span.
 */
#include "test_aac_decoder.h"

#include <fdk-aac/aacdecoder_lib.h>

#include <algorithm>
#include <cstdlib>

namespace orva::test {
namespace {

// A descriptor's tag and its body, from the front of `bytes`, which moves past it.
std::optional<ByteView> takeDescriptor(ByteView& bytes, std::uint8_t tag) {
  // On any failure `bytes` is left as it was; it moves only once the whole descriptor is known to
  // be there.
  if (bytes.empty() || bytes[0] != tag) return std::nullopt;
  std::size_t size = 0;
  std::size_t at = 1;
  // The size comes seven bits per byte, highest first, and a set top bit means another byte
  // follows. 0x81 0x00 gives 1, then 1 << 7 | 0 = 128. A fifth size byte is refused.
  for (int count = 0;; ++count) {
    if (count == 4 || at >= bytes.size()) return std::nullopt;
    const std::uint8_t part = bytes[at++];
    size = (size << 7) | (part & 0x7F);
    if ((part & 0x80) == 0) break;
  }
  // Subtracting is sound because `at` never passes the end here; a body may end exactly at the end
  // of `bytes`.
  if (bytes.size() - at < size) return std::nullopt;
  const ByteView body = bytes.subspan(at, size);
  bytes = bytes.subspan(at + size);
  return body;
}

}  // namespace

std::optional<Bytes> audioSpecificConfigOf(ByteView cookie) {
  auto stream = takeDescriptor(cookie, 0x03);
  // The cookie must be used up by this one descriptor. Its body starts with a two-byte ID and the
  // flags byte, hence at least 3.
  if (!stream || !cookie.empty() || stream->size() < 3) return std::nullopt;
  const std::uint8_t flags = (*stream)[2];
  if ((flags & 0xE0) != 0) return std::nullopt;  // no dependence, URL or OCR stream here
  ByteView rest = stream->subspan(3);
  auto config = takeDescriptor(rest, 0x04);
  // Thirteen fixed bytes come before the nested descriptor: object type, stream type, a 3-byte
  // buffer size and two 4-byte bit rates.
  if (!config || config->size() < 13) return std::nullopt;
  // The stream type is the upper six bits, so 0x15 >> 2 = 5 passes; the lower two bits are not
  // checked.
  if ((*config)[0] != 0x40 || ((*config)[1] >> 2) != 0x05) return std::nullopt;
  ByteView specific = config->subspan(13);
  auto info = takeDescriptor(specific, 0x05);
  if (!info || info->empty() || !specific.empty()) return std::nullopt;
  // A sync layer descriptor with a one-byte body must follow, and nothing after it.
  auto sync = takeDescriptor(rest, 0x06);
  if (!sync || sync->size() != 1 || !rest.empty()) return std::nullopt;
  return Bytes(info->begin(), info->end());
}

// Owns the library's decoder and closes it on every way out, including the early returns of
// make().
struct TestAacDecoder::Handle {
  HANDLE_AACDECODER decoder = nullptr;
  ~Handle() {
    if (decoder != nullptr) aacDecoder_Close(decoder);
  }
};

std::unique_ptr<TestAacDecoder> TestAacDecoder::make(const AudioInfo& info) {
  auto config = audioSpecificConfigOf(info.magicCookie);
  if (!config) return nullptr;
  auto handle = std::make_unique<Handle>();
  // Raw packets carry no header describing the stream, so the configuration has to be handed over
  // separately before the first one.
  handle->decoder = aacDecoder_Open(TT_MP4_RAW, 1);
  if (handle->decoder == nullptr) return nullptr;
  UCHAR* buffers[] = {config->data()};
  const UINT sizes[] = {static_cast<UINT>(config->size())};
  if (aacDecoder_ConfigRaw(handle->decoder, buffers, sizes) != AAC_DEC_OK) return nullptr;
  return std::unique_ptr<TestAacDecoder>(new TestAacDecoder(std::move(handle)));
}

TestAacDecoder::TestAacDecoder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// Defined here because destroying the unique_ptr needs the complete Handle, which the header only
// declares.
TestAacDecoder::~TestAacDecoder() = default;

bool TestAacDecoder::decode(ByteView packet) {
  // The library takes pointers to non-const bytes, and the packet is a read-only view.
  Bytes copy(packet.begin(), packet.end());
  UCHAR* buffers[] = {copy.data()};
  const UINT sizes[] = {static_cast<UINT>(copy.size())};
  UINT valid = sizes[0];
  if (aacDecoder_Fill(handle_->decoder, buffers, sizes, &valid) != AAC_DEC_OK) return false;
  // Room for 8 channels of 2048 samples. Only the part the packet filled is kept: 1024 samples in
  // 2 channels append 2048 values.
  std::vector<INT_PCM> output(8 * 2048);
  if (aacDecoder_DecodeFrame(handle_->decoder, output.data(), static_cast<INT>(output.size()), 0) !=
      AAC_DEC_OK) {
    return false;
  }
  const CStreamInfo* info = aacDecoder_GetStreamInfo(handle_->decoder);
  channels_ = info->numChannels;
  frameSize_ = info->frameSize;
  samples_.insert(samples_.end(), output.begin(),
                  output.begin() + static_cast<std::ptrdiff_t>(frameSize_ * channels_));
  return true;
}

// Counts whole periods between the first and the last upward crossing, so partial waves at the
// ends do not matter. Nine further crossings over 432 frames at 48000 Hz give 9 * 48000 / 432 =
// 1000 Hz.
double toneFrequency(std::span<const std::int16_t> samples, int channels, double sampleRate) {
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::optional<std::size_t> first;
  std::size_t last = 0;
  int crossings = 0;
  for (std::size_t frame = 1; frame < frames; ++frame) {
    const auto before = samples[(frame - 1) * static_cast<std::size_t>(channels)];
    const auto now = samples[frame * static_cast<std::size_t>(channels)];
    if (before < 0 && now >= 0) {
      if (!first) {
        first = frame;
      } else {
        ++crossings;
        last = frame;
      }
    }
  }
  // Fewer than two crossings span no period; returning 0 also avoids dividing by zero.
  if (!first || crossings == 0) return 0;
  return crossings * sampleRate / static_cast<double>(last - *first);
}

int peakOf(std::span<const std::int16_t> samples) {
  int peak = 0;
  // The peak is an int because -32768 has the magnitude 32768, which 16 bits cannot hold. No
  // samples give 0.
  for (const auto sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  return peak;
}

}  // namespace orva::test
