#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bytes.h"
#include "protocol/byte_writer.h"

// The video-frame message is built in place by its sender: beginFrame writes everything up to the
// encoded picture and reserves room for it, the sender copies the picture straight in with
// ByteWriter::fill and finishes the frame.
namespace orva::VideoFrame {

// The flags byte; no other bit is ever set.
inline constexpr std::uint8_t keyframe = 0x01;
inline constexpr std::uint8_t refinement = 0x02;  // a re-encode of an earlier picture

// The parameter-set count is one byte, each set's length a u16.
inline constexpr std::size_t kMaxParameterSets = 255;
inline constexpr std::size_t kMaxParameterSetBytes = 0xFFFF;

// The frame's capacity: 21 bytes, plus each parameter set sent with its length, plus the payload.
std::size_t frameCapacity(std::span<const ByteView> parameterSets, std::size_t payloadLength);

// Header, frame id, capture time, flags and the parameter sets (at most 255, each cut to 65,535
// bytes), with room reserved for exactly `payloadLength` more bytes. The caller appends the
// payload and calls finishFrame().
ByteWriter beginFrame(std::uint32_t frameID, std::uint64_t captureMicros, std::uint8_t flags,
                      std::span<const ByteView> parameterSets, std::size_t payloadLength);
ByteWriter beginFrame(std::uint32_t frameID, std::uint64_t captureMicros, std::uint8_t flags,
                      std::span<const Bytes> parameterSets, std::size_t payloadLength);

}  // namespace orva::VideoFrame
