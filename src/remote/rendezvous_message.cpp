#include "remote/rendezvous_message.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "protocol/byte_reader.h"
#include "values/local_source.h"

namespace orva {
namespace {

using Address = std::array<std::uint8_t, 4>;

struct WireCandidate {
  Address address;
  std::uint16_t port;
};

// The candidates that have an IPv4 form, the first four of them.
std::vector<WireCandidate> wireCandidates(const std::vector<RemoteEndpoint>& candidates) {
  std::vector<WireCandidate> kept;
  for (const auto& candidate : candidates) {
    if (kept.size() == RendezvousMessage::kMostCandidates) break;
    const auto bytes = LocalSource::bytes(candidate.address);
    if (!bytes || bytes->size() != 4) continue;
    WireCandidate wire{{}, candidate.port};
    std::ranges::copy(*bytes, wire.address.begin());
    kept.push_back(wire);
  }
  return kept;
}

void putLittleEndian(Bytes& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<RendezvousKind> kindFromWire(std::uint8_t raw) {
  if (raw == static_cast<std::uint8_t>(RendezvousKind::offer)) return RendezvousKind::offer;
  if (raw == static_cast<std::uint8_t>(RendezvousKind::answer)) return RendezvousKind::answer;
  return std::nullopt;
}

RendezvousMessage readMessage(ByteReader& reader) {
  if (reader.u8() != RendezvousMessage::kLayoutVersion) {
    throw ByteReader::Failure(ByteReader::Error::invalid);
  }
  const auto kind = kindFromWire(reader.u8());
  if (!kind) throw ByteReader::Failure(ByteReader::Error::invalid);

  RendezvousMessage message;
  message.kind = *kind;
  message.timestamp = reader.u64();
  for (std::size_t i = 0; i < RendezvousMessage::kNonceSize; ++i) {
    message.nonce.push_back(reader.u8());
  }
  message.mapping = mappingKindFromWire(reader.u8());
  message.flags = reader.u8();
  const std::uint8_t count = reader.u8();
  if (count > RendezvousMessage::kMostCandidates) {
    throw ByteReader::Failure(ByteReader::Error::invalid);
  }
  for (std::uint8_t i = 0; i < count; ++i) {
    const std::uint32_t address = reader.u32();
    RemoteEndpoint candidate;
    // The four bytes stand in wire order; the reader gave them little-endian.
    candidate.address = fmt::format("{}.{}.{}.{}", address & 0xFF, (address >> 8) & 0xFF,
                                    (address >> 16) & 0xFF, address >> 24);
    candidate.port = reader.u16();
    message.candidates.push_back(std::move(candidate));
  }
  return message;
}

}  // namespace

Bytes RendezvousMessage::encoded() const {
  const auto candidates = wireCandidates(this->candidates);
  Bytes out;
  out.reserve(kHeaderSize + kCandidateSize * candidates.size());
  out.push_back(kLayoutVersion);
  out.push_back(static_cast<std::uint8_t>(kind));
  putLittleEndian(out, timestamp, 8);
  for (std::size_t i = 0; i < kNonceSize; ++i) out.push_back(i < nonce.size() ? nonce[i] : 0);
  out.push_back(static_cast<std::uint8_t>(mapping));
  out.push_back(flags);
  out.push_back(static_cast<std::uint8_t>(candidates.size()));
  for (const auto& candidate : candidates) {
    out.insert(out.end(), candidate.address.begin(), candidate.address.end());
    putLittleEndian(out, candidate.port, 2);
  }
  return out;
}

std::optional<RendezvousMessage> RendezvousMessage::decode(ByteView bytes) {
  ByteReader reader(bytes);
  try {
    return readMessage(reader);
  } catch (const ByteReader::Failure&) {
    return std::nullopt;
  }
}

}  // namespace orva
