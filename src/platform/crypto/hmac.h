#pragma once

#include <cstddef>

#include "platform/bytes.h"

namespace orva {

// Keyed message authentication (RFC 2104).
namespace Hmac {

inline constexpr std::size_t kSha256Size = 32;

Bytes sha256(ByteView key, ByteView message);

}  // namespace Hmac
}  // namespace orva
