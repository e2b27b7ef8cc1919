// Base64url texts of any content: decoding gives bytes or nothing, and accepted text is exactly
// the encoding of its bytes (one text per byte string); any bytes encode to text that decodes
// back to them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/check.h"
#include "remote/base64_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = orva::Base64URL::decode(text)) {
    orva::check(orva::Base64URL::encode(*decoded) == text, "accepted text is not canonical");
  }
  const orva::ByteView bytes(data, size);
  const auto roundTrip = orva::Base64URL::decode(orva::Base64URL::encode(bytes));
  orva::check(roundTrip && orva::Bytes(bytes.begin(), bytes.end()) == *roundTrip,
              "bytes changed on their way through base64url");
  return 0;
}
