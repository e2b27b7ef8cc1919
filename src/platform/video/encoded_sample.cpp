/*
 * Holds one encoded picture as views into a shared buffer and copies it out in length-prefixed
 * form.
 */
#include "platform/video/encoded_sample.h"

#include "platform/video/nal_units.h"

namespace orva {

// The length is computed from the member, since the parameter has already been moved from by then.
EncodedSample::EncodedSample(std::shared_ptr<const void> storage, std::vector<ByteView> nalUnits,
                             bool keyframe, std::shared_ptr<const ParameterSets> format,
                             std::int64_t presentationMicros)
    : storage_(std::move(storage)),
      nalUnits_(std::move(nalUnits)),
      keyframe_(keyframe),
      format_(std::move(format)),
      presentationMicros_(presentationMicros),
      dataLength_(video::lengthPrefixedSize(nalUnits_)) {}

bool EncodedSample::copyData(std::span<std::uint8_t> into) const {
  return video::writeLengthPrefixed(nalUnits_, into);
}

}  // namespace orva
