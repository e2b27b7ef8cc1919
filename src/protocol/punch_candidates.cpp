#include "protocol/punch_candidates.h"

#include <algorithm>

#include "platform/log/logger.h"
#include "protocol/unicode_text.h"

namespace orva::Punch {
namespace {

constexpr Logger kLog(LogCategory::punch);
constexpr std::size_t kAddressCharacters = 64;

}  // namespace

std::vector<RemoteEndpoint> read(ByteReader& reader) {
  const std::size_t announced = reader.u8();
  std::vector<RemoteEndpoint> candidates;
  candidates.reserve(std::min(announced, kMaxCandidates));
  for (std::size_t i = 0; i < std::min(announced, kMaxCandidates); ++i) {
    RemoteEndpoint candidate;
    candidate.address = UnicodeText::prefixCharacters(reader.string(), kAddressCharacters);
    candidate.port = reader.u16();
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

void write(const std::vector<RemoteEndpoint>& candidates, ByteWriter& writer) {
  const std::size_t count = std::min(candidates.size(), kMaxCandidates);
  if (count < candidates.size()) {
    kLog.info("punch candidates: sent {} of {}", count, candidates.size());
  }
  writer.u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    writer.string(candidates[i].address);
    writer.u16(candidates[i].port);
  }
}

}  // namespace orva::Punch
