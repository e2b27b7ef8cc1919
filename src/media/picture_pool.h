#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/video/video_picture.h"

namespace orva {

// The pictures a screen source fills, used again once nobody else holds them. Each remembers
// which rows of the screen changed since it was last filled, so a picture taken again needs only
// those rows written: on a desktop where little moves, most of every picture stays as it was.
// A new picture needs every row. Used from one thread; the pictures it hands out may be let go
// on any thread.
class PicturePool {
 public:
  // Rows [first, end) of a picture, both even (4:2:0 rows go in pairs) unless end is the height.
  struct Rows {
    int first = 0;
    int end = 0;
    friend bool operator==(const Rows&, const Rows&) = default;
  };

  struct Refill {
    std::shared_ptr<VideoPicture> picture;
    std::vector<Rows> rows;  // what the picture lacks, in order and apart
  };

  // Pictures of `width` × `height`; at most `capacity` are kept for use again.
  PicturePool(int width, int height, std::size_t capacity);

  // Rows [first, end) of the screen changed; widened to whole row pairs, cut to the picture.
  void changed(int first, int end);

  // A kept picture nobody else holds, else a new one (kept while fewer than the capacity are),
  // with the rows that must be written into it before it shows the screen as it is now. From
  // here on they count as written.
  Refill take();

  std::size_t kept() const { return slots_.size(); }

 private:
  struct Slot {
    std::shared_ptr<VideoPicture> picture;
    std::vector<bool> stalePairs;  // one for each pair of rows
  };

  std::vector<Rows> takeStale(Slot& slot) const;

  const int width_;
  const int height_;
  const std::size_t capacity_;
  std::vector<Slot> slots_;
};

}  // namespace orva
