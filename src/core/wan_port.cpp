#include "core/wan_port.h"

#include "platform/crypto/secure_random.h"

namespace orva::WanPort {

namespace {

constexpr std::uint32_t kSpan = kHighest - kLowest + 1;  // 40001
// Products whose low half falls below this would make some ports likelier than others.
constexpr std::uint32_t kRejectBelow = 65536 % kSpan;

// Lemire's multiply-and-shift: an unbiased draw from 0..kSpan-1 out of 16 random bits.
std::uint16_t draw(const std::function<std::uint16_t()>& random16) {
  for (;;) {
    const std::uint32_t product = std::uint32_t{random16()} * kSpan;
    if ((product & 0xFFFF) >= kRejectBelow) {
      return static_cast<std::uint16_t>((product >> 16) + kLowest);
    }
  }
}

}  // namespace

std::uint16_t pick(const std::set<std::uint16_t>& avoiding,
                   const std::function<std::uint16_t()>& random16) {
  for (;;) {
    const std::uint16_t candidate = draw(random16);
    if (candidate != kLocalDefault && !avoiding.contains(candidate)) return candidate;
  }
}

std::uint16_t systemRandom16() {
  std::uint8_t bytes[2];
  SecureRandom::fill(bytes);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace orva::WanPort
