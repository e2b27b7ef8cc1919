#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orva {

// The module matrix of a QR code: `width` × `width` modules, row by row, true for a dark one.
// No quiet zone round it.
struct QRModules {
  int width = 0;
  std::vector<bool> dark;

  bool isDark(int row, int column) const { return dark[std::size_t(row) * width + column]; }
};

// Encodes text as a QR code of correction level M, byte mode throughout (the text's own bytes,
// letter case kept), in the smallest version that holds it.
class QREncoder {
 public:
  enum class Failure {
    empty,        // nothing to encode
    embeddedNul,  // the encoder reads C strings: a NUL would cut the text short
    tooLong,      // more than the largest version holds
    encoder,      // the library failed otherwise
  };

  // The code, or why there is none.
  struct Result {
    std::optional<QRModules> modules;
    std::optional<Failure> failure;
  };

  static Result encode(std::string_view text);
};

}  // namespace orva
