#include "protocol/pair_link.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

#include "platform/crypto/hkdf.h"
#include "platform/hex_text.h"
#include "platform/net/ip_address_text.h"
#include "protocol/unicode_text.h"

namespace orva {
namespace {

// Shared with the phone app: both ends must derive the same ticket id.
constexpr std::string_view kTicketIDSalt = "qba-ticket-1";
constexpr std::string_view kTicketIDInfo = "ticket-id";
constexpr std::size_t kTicketIDBytes = 16;
static_assert(kTicketIDSalt.size() == 12);
static_assert(kTicketIDInfo.size() == 9);

constexpr std::uint8_t kWrittenFlags = 0x03;

bool isWritable(const PairLink::Way& way) {
  return (way.address.size() == 4 || way.address.size() == 16) && way.port != 0;
}

std::uint8_t familyOf(const std::vector<std::uint8_t>& address) {
  return address.size() == 16 ? 6 : 4;
}

std::string_view kindWord(PairLink::WayKind kind) {
  switch (kind) {
    case PairLink::WayKind::sameNetwork: return "local";
    case PairLink::WayKind::ownPublic: return "own-public";
    case PairLink::WayKind::routerPublic: return "router-public";
  }
  return "unknown";
}

bool isAsciiLetterDigitOrDash(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The text without Unicode control characters (general category Cc); format characters, emoji
// and everything else stay. The text is valid UTF-8.
std::string withoutControls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c;
    U8_NEXT(data, offset, length, c);
    if (c >= 0 && u_charType(c) == U_CONTROL_CHAR) continue;
    kept.append(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
  }
  return kept;
}

// Appends the fields of the wire form, integers little-endian.
class LinkWriter {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value) { littleEndian(value, 2); }
  void u32(std::uint32_t value) { littleEndian(value, 4); }
  void raw(ByteView bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  Bytes take() { return std::move(bytes_); }

 private:
  void littleEndian(std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  Bytes bytes_;
};

}  // namespace

std::string PairLink::Way::text() const { return net::IpAddressText::format(address); }

std::string PairLink::Way::description() const {
  return fmt::format("{} IPv{}", kindWord(kind), address.size() == 16 ? 6 : 4);
}

Bytes PairLink::bytes() const {
  LinkWriter writer;
  writer.u8(kVersion);
  writer.u8(flags.rawValue & kWrittenFlags);

  Bytes paddedTicket(kTicketSize, 0);
  std::copy_n(ticket.begin(), std::min(ticket.size(), kTicketSize), paddedTicket.begin());
  writer.raw(paddedTicket);

  const auto hostIDBytes = std::string_view(hostID).substr(0, kMostHostIDBytes);
  writer.u8(static_cast<std::uint8_t>(hostIDBytes.size()));
  writer.raw(viewOf(hostIDBytes));

  writer.u32(expires);

  std::vector<const Way*> written;
  for (const auto& way : ways) {
    if (written.size() == kMostWays) break;
    if (isWritable(way)) written.push_back(&way);
  }
  writer.u8(static_cast<std::uint8_t>(written.size()));
  for (const auto* way : written) {
    writer.u8(static_cast<std::uint8_t>(way->kind));
    writer.u8(familyOf(way->address));
    writer.raw(way->address);
    writer.u16(way->port);
  }

  const auto cleaned = cleanName(name);
  writer.u8(static_cast<std::uint8_t>(cleaned.size()));
  writer.raw(viewOf(cleaned));
  return writer.take();
}

std::string PairLink::description() const {
  auto count = [&](WayKind kind) {
    return std::count_if(ways.begin(), ways.end(),
                         [&](const Way& way) { return way.kind == kind; });
  };
  return fmt::format("v{} · ways own-public {}, router-public {}, local {} · helper {} · {}",
                     kVersion, count(WayKind::ownPublic), count(WayKind::routerPublic),
                     count(WayKind::sameNetwork), flags.contains(Flag::helper) ? "yes" : "no",
                     flags.contains(Flag::pc) ? "pc" : "mac");
}

bool PairLink::isHostID(std::string_view text) {
  return !text.empty() && text.size() <= kMostHostIDBytes &&
         std::all_of(text.begin(), text.end(), isAsciiLetterDigitOrDash);
}

std::string PairLink::cleanName(std::string_view text) {
  // Ill-formed bytes become U+FFFD first: the phone reads the name as UTF-8.
  auto name = UnicodeText::prefixCharacters(
      withoutControls(UnicodeText::decodeLenient(viewOf(text))), kMostNameCharacters);
  if (name.size() <= kMostNameBytes) return name;
  auto characters = UnicodeText::characters(name);
  std::size_t size = name.size();
  while (size > kMostNameBytes && !characters.empty()) {
    size -= characters.back().size();
    characters.pop_back();
  }
  name.resize(size);
  return name;
}

std::string PairLink::ticketID(ByteView ticket) {
  return HexText::of(
      Hkdf::sha256(ticket, viewOf(kTicketIDSalt), viewOf(kTicketIDInfo), kTicketIDBytes));
}

}  // namespace orva
