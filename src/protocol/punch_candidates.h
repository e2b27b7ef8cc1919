#pragma once

#include <vector>

#include "protocol/byte_reader.h"
#include "protocol/byte_writer.h"
#include "values/remote_endpoint.h"

namespace orva::Punch {

// A punch message carries at most this many candidate endpoints.
inline constexpr std::size_t kMaxCandidates = 4;

// A u8 count, then min(count, 4) entries of an address text (cut to 64 characters) and a u16
// port. Entries past the fourth are not read.
std::vector<RemoteEndpoint> read(ByteReader& reader);

// A u8 count of at most 4, then that many entries of an address text and a u16 port.
void write(const std::vector<RemoteEndpoint>& candidates, ByteWriter& writer);

}  // namespace orva::Punch
