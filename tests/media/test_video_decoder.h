#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "protocol/message_enums.h"

struct AVCodecContext;

namespace orva::test {

// The picture layout a phone receives: every NAL unit behind a 4-byte big-endian length and
// nothing else. Nothing when the lengths do not tile the payload exactly, or a unit is empty.
std::optional<std::vector<ByteView>> splitLengthPrefixed(ByteView payload);

// Stands in for the phone's decoder: takes the parameter sets and the payload of each video
// frame as they travel, and decodes them with libavcodec.
class TestVideoDecoder {
 public:
  struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    Bytes luma;
  };

  explicit TestVideoDecoder(VideoCodec codec);
  ~TestVideoDecoder();

  // 0, or the decoder's error; a payload that is not length-prefixed NAL units is an error too.
  int decode(const std::vector<Bytes>& parameterSets, ByteView payload);
  // Takes out the pictures the decoder still holds.
  int flush();

  const std::vector<Picture>& pictures() const { return pictures_; }

 private:
  int send(const Bytes& annexB);
  int receive();

  struct ContextFree {
    void operator()(AVCodecContext* context) const;
  };
  std::unique_ptr<AVCodecContext, ContextFree> context_;
  std::vector<Picture> pictures_;
};

}  // namespace orva::test
