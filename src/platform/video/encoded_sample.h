#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace orva {

// One encoded picture as the encoder handed it out, kept in the encoder's own buffer until it
// has been copied into the outgoing message: the picture's NAL units, whether it is a key frame,
// and the parameter sets (its format) that a decoder needs to start from it.
class EncodedSample {
 public:
  using ParameterSets = std::vector<Bytes>;

  // `nalUnits` point into `storage`, which the sample keeps alive.
  EncodedSample(std::shared_ptr<const void> storage, std::vector<ByteView> nalUnits, bool keyframe,
                std::shared_ptr<const ParameterSets> format, std::int64_t presentationMicros);

  bool keyframe() const { return keyframe_; }
  // The parameter sets of the stream this picture belongs to, as bare NAL units in the order
  // the encoder wrote them; null when the encoder gave none.
  const std::shared_ptr<const ParameterSets>& format() const { return format_; }
  // The presentation time the picture was submitted with.
  std::int64_t presentationMicros() const { return presentationMicros_; }

  // The picture's NAL units (no parameter sets, no delimiters), each behind a 4-byte big-endian
  // length: the layout of a hardware encoder's output, which the phone decodes.
  std::size_t dataLength() const { return dataLength_; }
  // Copies the picture into `into`, which must be exactly dataLength() bytes; false, writing
  // nothing, when it is not.
  bool copyData(std::span<std::uint8_t> into) const;

  // The NAL units themselves, for checks.
  const std::vector<ByteView>& nalUnits() const { return nalUnits_; }

 private:
  std::shared_ptr<const void> storage_;
  std::vector<ByteView> nalUnits_;
  bool keyframe_;
  std::shared_ptr<const ParameterSets> format_;
  std::int64_t presentationMicros_;
  std::size_t dataLength_;
};

}  // namespace orva
