#include "panel/log_export/log_redaction.h"

#include <algorithm>

#include "platform/net/ip_address_text.h"
#include "protocol/qba_security.h"

namespace orva {
namespace {

using Text = std::string_view;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWord(char c) { return isDigit(c) || isLetter(c) || c == '_'; }

char at(Text text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }
char before(Text text, std::size_t i) { return i > 0 ? text[i - 1] : '\0'; }

// Whether `i` ends a word: what follows is neither part of a word nor a "." that goes on with
// one ("10.0.0.1." ends a sentence, "1.2.3.4.5" is not an address).
bool endsHere(Text text, std::size_t i) {
  const char next = at(text, i);
  if (isWord(next)) return false;
  return !(next == '.' && isWord(at(text, i + 1)));
}

// Whether a colon-separated form (IPv6, hardware address) may start at `i`: not inside a word
// or a number, nor in the middle of a colon run whose start did not form an address.
bool colonFormMayStart(Text text, std::size_t i) {
  const char previous = before(text, i);
  if (isWord(previous) || previous == '.') return false;
  if (previous != ':' || i < 2) return true;
  return !isHex(text[i - 2]) && text[i - 2] != ':';
}

// ":47800" after an address: the length of the port, or 0.
std::size_t portAt(Text text, std::size_t i) {
  if (at(text, i) != ':') return 0;
  std::size_t end = i + 1;
  while (end < text.size() && end - i <= 5 && isDigit(text[end])) ++end;
  if (end == i + 1 || end - i > 6 || isWord(at(text, end))) return 0;
  return end - i;
}

// "%en0" or "%25eth0" after an IPv6 address: the length of the zone, or 0. A "." that ends a
// sentence is not part of it.
std::size_t zoneAt(Text text, std::size_t i) {
  if (at(text, i) != '%') return 0;
  std::size_t end = i + 1;
  while (end < text.size() && (isWord(text[end]) || text[end] == '-' || text[end] == '.')) ++end;
  while (end > i + 1 && text[end - 1] == '.') --end;
  return end == i + 1 ? 0 : end - i;
}

// An address may follow a letter it was glued to ("x192.168.0.12"), never a digit or a ".".
// It may go on as a host name ("10.0.0.1.local"), whose rest stays.
std::size_t ipv4At(Text text, std::size_t i) {
  const char previous = before(text, i);
  if (isDigit(previous) || previous == '_' || previous == '.') return 0;
  std::size_t end = i;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at(text, end) != '.') return 0;
      ++end;
    }
    int value = 0;
    std::size_t digits = 0;
    while (digits < 3 && isDigit(at(text, end))) {
      value = value * 10 + (text[end] - '0');
      ++end;
      ++digits;
    }
    if (digits == 0 || value > 255 || isDigit(at(text, end))) return 0;
  }
  const bool hostName = at(text, end) == '.' && isLetter(at(text, end + 1));
  if (!hostName && !endsHere(text, end)) return 0;
  return end - i + portAt(text, end);
}

// Six pairs of hexadecimal digits, all joined by ":" or all by "-".
std::size_t hardwareAddressAt(Text text, std::size_t i) {
  constexpr std::size_t kLength = 17;
  if (!colonFormMayStart(text, i) || text.size() - i < kLength) return 0;
  const char separator = text[i + 2];
  if (separator != ':' && separator != '-') return 0;
  for (std::size_t k = 0; k < kLength; ++k) {
    const bool wanted = k % 3 == 2 ? text[i + k] == separator : isHex(text[i + k]);
    if (!wanted) return 0;
  }
  const std::size_t end = i + kLength;
  if (!endsHere(text, end)) return 0;
  if (at(text, end) == separator && isHex(at(text, end + 1))) return 0;
  return kLength;
}

// Twelve hexadecimal digits alone ("aabbccddeeff"), or three groups of four joined by "."
// ("aabb.ccdd.eeff"). Longer runs (key ids, digests) are no address.
std::size_t plainHardwareAddressAt(Text text, std::size_t i) {
  const char previous = before(text, i);
  if (isWord(previous) || previous == '.' || previous == ':' || previous == '-') return 0;
  const bool dotted = at(text, i + 4) == '.';
  const std::size_t length = dotted ? 14 : 12;
  if (text.size() - i < length) return 0;
  for (std::size_t k = 0; k < length; ++k) {
    const bool wanted = dotted && k % 5 == 4 ? text[i + k] == '.' : isHex(text[i + k]);
    if (!wanted) return 0;
  }
  const std::size_t end = i + length;
  if (!endsHere(text, end) || at(text, end) == ':' || at(text, end) == '-') return 0;
  return length;
}

bool isIPv6(Text candidate) {
  if (std::ranges::none_of(candidate, isHex)) return false;  // "::" alone is punctuation
  return net::IpAddressText::parseIPv6(candidate).has_value();
}

std::size_t ipv6At(Text text, std::size_t i) {
  if (!colonFormMayStart(text, i)) return 0;
  std::size_t end = i;
  while (end < text.size() && (isHex(text[end]) || text[end] == ':' || text[end] == '.')) ++end;
  if (isWord(at(text, end))) return 0;  // "beef::cake" is a word
  // A ":" or "." right after the address belongs to the sentence around it.
  while (end > i && !isIPv6(text.substr(i, end - i))) {
    if (text[end - 1] != ':' && text[end - 1] != '.') return 0;
    --end;
  }
  if (end == i) return 0;
  return end - i + zoneAt(text, end);
}

// "::1:47800": an address without brackets, then a port that no group of an address could be.
std::size_t ipv6WithPortAt(Text text, std::size_t i) {
  if (!colonFormMayStart(text, i)) return 0;
  std::size_t end = i;
  while (end < text.size() && (isHex(text[end]) || text[end] == ':')) ++end;
  if (isWord(at(text, end)) || at(text, end) == '.') return 0;
  const auto colon = text.substr(i, end - i).rfind(':');
  if (colon == Text::npos || colon == 0) return 0;
  const std::size_t port = portAt(text, i + colon);
  if (port != end - i - colon || end - i - colon <= 5) return 0;  // four digits are a group
  return isIPv6(text.substr(i, colon)) ? end - i : 0;
}

// "[fe80::1%en0]:47800"
std::size_t bracketedAt(Text text, std::size_t i) {
  constexpr std::size_t kLongestInside = 64;
  if (at(text, i) != '[') return 0;
  const auto close = text.find(']', i + 1);
  if (close == Text::npos || close - i - 1 > kLongestInside) return 0;
  const Text inside = text.substr(i + 1, close - i - 1);
  const auto percent = inside.find('%');
  if (!isIPv6(inside.substr(0, percent))) return 0;
  if (percent != Text::npos && zoneAt(inside, percent) != inside.size() - percent) return 0;
  return close + 1 - i + portAt(text, close + 1);
}

bool isPasswordSymbol(char c) {
  return QBASecurity::kPasswordAlphabet.find(c) != std::string_view::npos;
}

// Two groups of symbols of the generated passwords' alphabet joined by "-": "K7QM-4RTX".
std::size_t generatedPasswordAt(Text text, std::size_t i) {
  constexpr std::size_t kGroup = QBASecurity::kPasswordGroupLength;
  constexpr std::size_t kLength = 2 * kGroup + 1;
  const char previous = before(text, i);
  if (isWord(previous) || previous == '-' || text.size() - i < kLength) return 0;
  for (std::size_t k = 0; k < kLength; ++k) {
    const bool wanted = k == kGroup ? text[i + k] == '-' : isPasswordSymbol(text[i + k]);
    if (!wanted) return 0;
  }
  const char next = at(text, i + kLength);
  if (isWord(next) || next == '-') return 0;
  return kLength;
}

}  // namespace

LogRedaction::LogRedaction(const std::vector<std::string>& passwords) {
  for (const auto& typed : passwords) {
    std::string normalised = QBASecurity::normalize(typed);
    // Blanks and dashes alone are no password, and hiding them would garble every line.
    if (normalised.empty()) continue;
    for (std::string form : {typed, std::move(normalised)}) {
      if (std::ranges::find(secrets_, form) == secrets_.end()) {
        secrets_.push_back(std::move(form));
      }
    }
  }
  // Where one form holds another, the longer one is hidden whole.
  std::ranges::stable_sort(
      secrets_, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::size_t LogRedaction::hiddenAt(std::string_view text, std::size_t i,
                                   std::string_view& hidden) const {
  for (const auto& secret : secrets_) {
    if (text.substr(i).starts_with(secret)) {
      hidden = kPassword;
      return secret.size();
    }
  }
  hidden = kAddress;
  for (auto* form :
       {bracketedAt, hardwareAddressAt, plainHardwareAddressAt, ipv4At, ipv6WithPortAt, ipv6At}) {
    if (const std::size_t length = form(text, i); length > 0) return length;
  }
  hidden = kPassword;
  return generatedPasswordAt(text, i);
}

std::string LogRedaction::apply(std::string_view text) const {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string_view hidden;
    if (const std::size_t length = hiddenAt(text, i, hidden); length > 0) {
      shown += hidden;
      i += length;
    } else {
      shown += text[i++];
    }
  }
  return shown;
}

}  // namespace orva
