#include "remote/base64_url.h"

#include <algorithm>

#include "platform/base64.h"

namespace orva::Base64URL {
namespace {

bool isURLSymbol(char symbol) {
  return (symbol >= 'A' && symbol <= 'Z') || (symbol >= 'a' && symbol <= 'z') ||
         (symbol >= '0' && symbol <= '9') || symbol == '-' || symbol == '_';
}

// The standard alphabet's symbol for a URL-safe one, and back.
char standardSymbol(char symbol) { return symbol == '-' ? '+' : symbol == '_' ? '/' : symbol; }
char urlSymbol(char symbol) { return symbol == '+' ? '-' : symbol == '/' ? '_' : symbol; }

}  // namespace

std::string encode(ByteView bytes) {
  std::string text = Base64::encode(bytes);
  std::erase(text, '=');
  std::ranges::transform(text, text.begin(), urlSymbol);
  return text;
}

std::optional<Bytes> decode(std::string_view text) {
  if (!std::ranges::all_of(text, isURLSymbol)) return std::nullopt;
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard(text.size(), '\0');
  std::ranges::transform(text, standard.begin(), standardSymbol);
  standard.append((4 - standard.size() % 4) % 4, '=');
  return Base64::decode(standard);
}

}  // namespace orva::Base64URL
