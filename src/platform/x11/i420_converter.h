#pragma once

#include <cstdint>
#include <vector>

#include "platform/x11/bgra_image.h"
#include "platform/x11/i420_layout.h"

namespace orva::x11 {

// Turns captured pictures into the 4:2:0 pictures encoders take, at the stream's size, in
// ITU-R BT.709 colours with video range (luma 16-235, chroma 16-240), as the encoder tags its
// stream. Each chroma sample is the average of its 2×2 pixels. Keeps a scratch picture between
// calls, so one converter serves one stream on one thread.
class I420Converter {
 public:
  // Writes `source` into `target`, whose sides must be even and at least 2. A target the size
  // of the source, or one pixel narrower or lower (an odd side rounded down to even), takes the
  // source's pixels as they are and leaves the odd last column or row out; any other size is
  // scaled (box filter). False, with nothing written, when a picture is unusable (no memory, a
  // side below 1, a stride shorter than a row, an odd target side).
  bool convert(const BgraImage& source, const I420Planes& target);
  // Whether a target of `width` × `height` takes `source`'s pixels as they are, which is when
  // convertRows() can be used.
  static bool takesAsIs(const BgraImage& source, std::int32_t width, std::int32_t height);
  // Writes only rows [first, end) of such a target, which must both be even, and leaves its
  // other rows as they are. False, with nothing written, where convert() would be false or the
  // rows are not within the target.
  bool convertRows(const BgraImage& source, const I420Planes& target, std::int32_t first,
                   std::int32_t end);

 private:
  std::vector<std::uint8_t> scaled_;
};

}  // namespace orva::x11
