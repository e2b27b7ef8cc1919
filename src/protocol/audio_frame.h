#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "protocol/byte_writer.h"

namespace orva {

// One numbered group of encoded sound packets for the phone.
struct AudioFrame {
  // The count is one byte, but the phone takes at most this many packets per frame.
  static constexpr std::size_t kMaxPackets = 16;
  // A packet's length travels as a u16; a longer packet is cut.
  static constexpr std::size_t kMaxPacketBytes = 0xFFFF;

  std::uint32_t seq = 0;
  std::uint64_t firstSample = 0;  // the sample clock at the first packet
  bool discontinuity = false;     // the phone resets its decoder before these packets
  std::vector<Bytes> packets;     // one encoded packet each

  // Header, fixed fields and every packet that is sent with its length: the whole frame, so the
  // writer never grows.
  std::size_t frameCapacity() const;

  // Appends the body: seq, first sample, discontinuity, then up to 16 packets of up to 65,535
  // bytes each, each behind its u16 length.
  void write(ByteWriter& writer) const;

  friend bool operator==(const AudioFrame&, const AudioFrame&) = default;
};

}  // namespace orva
