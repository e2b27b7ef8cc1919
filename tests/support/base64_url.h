#pragma once

#include <string>

#include "platform/base64.h"
#include "platform/bytes.h"

namespace orva::test {

// Base64url without padding, as a phone reads the pairing link's record: written here apart
// from the host's own encoder, so that the tests check it.
inline std::string base64URL(ByteView bytes) {
  std::string url;
  for (const char symbol : Base64::encode(bytes)) {
    if (symbol == '+') {
      url += '-';
    } else if (symbol == '/') {
      url += '_';
    } else if (symbol != '=') {
      url += symbol;
    }
  }
  return url;
}

}  // namespace orva::test
