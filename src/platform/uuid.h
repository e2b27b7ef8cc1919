#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// A 128-bit identifier (RFC 9562). New ones are random (version 4); the text form is the
// canonical 8-4-4-4-12 hexadecimal one in upper case.
class Uuid {
 public:
  using Storage = std::array<std::uint8_t, 16>;

  // The nil identifier, all zero.
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Storage& bytes) : bytes_(bytes) {}

  // 122 random bits from the secure generator, with the version 4 and variant bits set.
  static Uuid random();

  // The canonical text form in either case; nothing for anything else (no braces, no "urn:").
  static std::optional<Uuid> parse(std::string_view text);

  const Storage& bytes() const { return bytes_; }
  std::string text() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Storage bytes_{};
};

}  // namespace orva

template <>
struct std::hash<orva::Uuid> {
  std::size_t operator()(const orva::Uuid& uuid) const noexcept;
};
