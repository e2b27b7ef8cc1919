#include "phone/pair_link_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace orva::phone {
namespace {

using Failure = PairLinkReader::Failure;
using Kind = Failure::Kind;
using Record = PairLinkReader::Record;

constexpr std::string_view kRecordMarker = "/p#";
constexpr std::array<std::string_view, 2> kPageSchemes = {"https://", "http://"};

constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kKnownFlags = Record::kHelper | Record::kPC;
constexpr std::size_t kTicketSize = 32;
constexpr std::size_t kMostHostIDBytes = 64;
constexpr std::size_t kMostWays = 4;
constexpr std::size_t kMostNameBytes = 96;
constexpr std::uint8_t kIPv4Family = 4;
constexpr std::uint8_t kIPv6Family = 6;

Failure failure(Kind kind, std::string description) { return {kind, std::move(description)}; }

// The bytes of the record in order, integers little-endian; nothing when the record ends first.
class RecordCursor {
 public:
  explicit RecordCursor(ByteView bytes) : bytes_(bytes) {}

  std::optional<std::uint8_t> u8() {
    if (left() < 1) return std::nullopt;
    return bytes_[offset_++];
  }

  std::optional<std::uint16_t> u16() {
    const auto taken = take(2);
    if (!taken) return std::nullopt;
    return static_cast<std::uint16_t>((*taken)[0] | ((*taken)[1] << 8));
  }

  std::optional<std::uint32_t> u32() {
    const auto taken = take(4);
    if (!taken) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{(*taken)[i]} << (8 * i);
    return value;
  }

  std::optional<Bytes> take(std::size_t count) {
    if (left() < count) return std::nullopt;
    Bytes taken(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + count));
    offset_ += count;
    return taken;
  }

  std::size_t left() const { return bytes_.size() - offset_; }
  std::size_t offset() const { return offset_; }

 private:
  ByteView bytes_;
  std::size_t offset_ = 0;
};

Failure cutShort(const RecordCursor& cursor, std::string_view field) {
  return failure(Kind::truncated,
                 fmt::format("the record ends at byte {} inside the {}", cursor.offset(), field));
}

// The six bits a base64url symbol stands for; nothing for any other character, "=" included.
std::optional<std::uint8_t> sextetOf(char symbol) {
  if (symbol >= 'A' && symbol <= 'Z') return static_cast<std::uint8_t>(symbol - 'A');
  if (symbol >= 'a' && symbol <= 'z') return static_cast<std::uint8_t>(symbol - 'a' + 26);
  if (symbol >= '0' && symbol <= '9') return static_cast<std::uint8_t>(symbol - '0' + 52);
  if (symbol == '-') return 62;
  if (symbol == '_') return 63;
  return std::nullopt;
}

// Only what an encoder writes: no padding, and zero in the bits of the last symbol that carry
// no byte, so a damaged text is refused rather than read as other bytes.
std::variant<Bytes, Failure> decodeBase64URL(std::string_view text) {
  if (text.size() % 4 == 1) {
    return failure(Kind::badBase64URL,
                   fmt::format("{} symbols: no byte string encodes to that many", text.size()));
  }
  Bytes bytes;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto sextet = sextetOf(text[i]);
    if (!sextet) {
      return failure(Kind::badBase64URL, fmt::format("symbol {} is not base64url", i));
    }
    bits = (bits << 6) | *sextet;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bitCount));
      bits &= (1u << bitCount) - 1;
    }
  }
  if (bits != 0) return failure(Kind::badBase64URL, "the last symbol has bits past the data");
  return bytes;
}

bool isHostIDByte(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-';
}

bool isControl(std::uint32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0); }

// The first byte of a UTF-8 sequence: how long the sequence is, the scalar bits it holds and
// the least scalar a sequence of that length may carry (shorter forms are ill-formed).
struct LeadByte {
  std::size_t length;
  std::uint32_t bits;
  std::uint32_t least;
};

std::optional<LeadByte> leadOf(std::uint8_t byte) {
  if (byte < 0x80) return LeadByte{1, byte, 0};
  if ((byte & 0xE0) == 0xC0) return LeadByte{2, byte & 0x1Fu, 0x80};
  if ((byte & 0xF0) == 0xE0) return LeadByte{3, byte & 0x0Fu, 0x800};
  if ((byte & 0xF8) == 0xF0) return LeadByte{4, byte & 0x07u, 0x10000};
  return std::nullopt;
}

// Well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF) without controls.
bool isCleanUTF8(ByteView bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = leadOf(bytes[at]);
    if (!lead || at + lead->length > bytes.size()) return false;
    std::uint32_t scalar = lead->bits;
    for (std::size_t i = 1; i < lead->length; ++i) {
      if ((bytes[at + i] & 0xC0) != 0x80) return false;
      scalar = (scalar << 6) | (bytes[at + i] & 0x3Fu);
    }
    const bool surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
    if (scalar < lead->least || scalar > 0x10FFFF || surrogate || isControl(scalar)) return false;
    at += lead->length;
  }
  return true;
}

std::optional<Failure> readHead(RecordCursor& cursor, Record& record) {
  const auto version = cursor.u8();
  if (!version) return cutShort(cursor, "version");
  // A later version may lay everything after this byte out differently.
  if (*version != kVersion) {
    return failure(Kind::unknownVersion, fmt::format("version {}", *version));
  }
  record.version = *version;
  const auto flags = cursor.u8();
  if (!flags) return cutShort(cursor, "flags");
  if ((*flags & ~kKnownFlags) != 0) {
    return failure(Kind::unknownFlags, fmt::format("flags {:#04x}", *flags));
  }
  record.flags = *flags;
  auto ticket = cursor.take(kTicketSize);
  if (!ticket) return cutShort(cursor, "ticket");
  record.ticket = std::move(*ticket);
  return std::nullopt;
}

std::optional<Failure> readHostID(RecordCursor& cursor, Record& record) {
  const auto length = cursor.u8();
  if (!length) return cutShort(cursor, "host id length");
  if (*length == 0 || *length > kMostHostIDBytes) {
    return failure(Kind::badHostID, fmt::format("{} bytes long", *length));
  }
  const auto hostID = cursor.take(*length);
  if (!hostID) return cutShort(cursor, "host id");
  if (!std::all_of(hostID->begin(), hostID->end(), isHostIDByte)) {
    return failure(Kind::badHostID, "a byte besides ASCII letters, digits and \"-\"");
  }
  record.hostID.assign(hostID->begin(), hostID->end());
  return std::nullopt;
}

std::variant<PairLinkReader::Way, Failure> readWay(RecordCursor& cursor, std::size_t index) {
  const auto field = fmt::format("way {}", index);
  const auto kind = cursor.u8();
  const auto family = cursor.u8();
  if (!kind || !family) return cutShort(cursor, field);
  if (*kind > static_cast<std::uint8_t>(PairLinkReader::WayKind::routerPublic)) {
    return failure(Kind::badWay, fmt::format("{} has kind {}", field, *kind));
  }
  if (*family != kIPv4Family && *family != kIPv6Family) {
    return failure(Kind::badWay, fmt::format("{} has family {}", field, *family));
  }
  auto address = cursor.take(*family == kIPv6Family ? 16 : 4);
  const auto port = cursor.u16();
  if (!address || !port) return cutShort(cursor, field);
  if (*port == 0) return failure(Kind::badWay, fmt::format("{} has port 0", field));
  return PairLinkReader::Way{static_cast<PairLinkReader::WayKind>(*kind), std::move(*address),
                             *port};
}

std::optional<Failure> readExpiry(RecordCursor& cursor, Record& record) {
  const auto expires = cursor.u32();
  if (!expires) return cutShort(cursor, "expiry");
  record.expires = *expires;
  return std::nullopt;
}

std::optional<Failure> readWays(RecordCursor& cursor, Record& record) {
  const auto count = cursor.u8();
  if (!count) return cutShort(cursor, "way count");
  if (*count > kMostWays) return failure(Kind::badWay, fmt::format("{} ways", *count));
  for (std::size_t index = 0; index < *count; ++index) {
    auto way = readWay(cursor, index);
    if (auto* wrong = std::get_if<Failure>(&way)) return std::move(*wrong);
    record.ways.push_back(std::get<PairLinkReader::Way>(std::move(way)));
  }
  return std::nullopt;
}

std::optional<Failure> readName(RecordCursor& cursor, Record& record) {
  const auto length = cursor.u8();
  if (!length) return cutShort(cursor, "name length");
  if (*length > kMostNameBytes) {
    return failure(Kind::badName, fmt::format("{} bytes long", *length));
  }
  const auto name = cursor.take(*length);
  if (!name) return cutShort(cursor, "name");
  if (!isCleanUTF8(*name)) return failure(Kind::badName, "not clean UTF-8");
  record.name.assign(name->begin(), name->end());
  return std::nullopt;
}

bool isPageAddress(std::string_view page) {
  for (const auto scheme : kPageSchemes) {
    if (page.starts_with(scheme) && page.size() > scheme.size()) {
      return page.find_first_of("#? ") == std::string_view::npos;
    }
  }
  return false;
}

}  // namespace

std::variant<PairLinkReader::Link, Failure> PairLinkReader::read(std::string_view text) {
  const auto marker = text.find(kRecordMarker);
  if (marker == std::string_view::npos || !isPageAddress(text.substr(0, marker))) {
    return failure(Kind::notAPairingLink, "no pairing page followed by \"/p#\"");
  }
  auto bytes = decodeBase64URL(text.substr(marker + kRecordMarker.size()));
  if (auto* wrong = std::get_if<Failure>(&bytes)) return std::move(*wrong);
  auto record = readRecord(std::get<Bytes>(bytes));
  if (auto* wrong = std::get_if<Failure>(&record)) return std::move(*wrong);
  return Link{std::string(text.substr(0, marker)), std::get<Record>(std::move(record))};
}

std::variant<Record, Failure> PairLinkReader::readRecord(ByteView bytes) {
  RecordCursor cursor(bytes);
  Record record;
  for (auto* step : {readHead, readHostID, readExpiry, readWays, readName}) {
    if (auto wrong = step(cursor, record)) return std::move(*wrong);
  }
  if (cursor.left() != 0) {
    return failure(Kind::trailingBytes, fmt::format("{} bytes after the name", cursor.left()));
  }
  return record;
}

}  // namespace orva::phone
