#pragma once

#include <vector>

#include "platform/bytes.h"
#include "platform/video/codec.h"

// The encoders write Annex B byte streams (NAL units behind 00 00 01 start codes); the phone
// wants what a hardware encoder on its own platform hands out: parameter sets as bare NAL units,
// and the picture as NAL units behind 4-byte big-endian lengths. These are the pieces for that.
namespace orva::video {

// The NAL units of an Annex B stream, without start codes and without the zero bytes that may
// pad a unit before the next start code. Bytes before the first start code are skipped.
std::vector<ByteView> splitAnnexB(ByteView stream);

enum class NalKind {
  parameterSet,  // H.264 SPS and PPS; HEVC VPS, SPS and PPS
  delimiter,     // an access unit delimiter: says nothing the framing does not
  other,         // slices, SEI and the rest
};

// An empty unit is `other`.
NalKind nalKind(Codec codec, ByteView nalUnit);

// The NAL unit type from the header: 5 bits for H.264, 6 for HEVC; -1 for an empty unit.
int nalType(Codec codec, ByteView nalUnit);

inline constexpr std::size_t kLengthPrefixBytes = 4;

// The bytes `units` take behind 4-byte lengths.
std::size_t lengthPrefixedSize(const std::vector<ByteView>& units);

// Writes `units` behind 4-byte big-endian lengths; `into` must be exactly lengthPrefixedSize().
// False, writing nothing, when it is not or when a unit is longer than a length can say.
bool writeLengthPrefixed(const std::vector<ByteView>& units, std::span<std::uint8_t> into);

}  // namespace orva::video
