#include "media/picture_pool.h"

#include <algorithm>
#include <atomic>

namespace orva {

PicturePool::PicturePool(int width, int height, std::size_t capacity)
    : width_(width), height_(height), capacity_(capacity) {}

void PicturePool::changed(int first, int end) {
  const int pairs = (height_ + 1) / 2;
  const int firstPair = std::clamp(first, 0, height_) / 2;
  const int endPair = std::min(pairs, (std::clamp(end, 0, height_) + 1) / 2);
  for (Slot& slot : slots_) {
    std::fill(slot.stalePairs.begin() + firstPair,
              slot.stalePairs.begin() + std::max(firstPair, endPair), true);
  }
}

PicturePool::Refill PicturePool::take() {
  for (Slot& slot : slots_) {
    if (slot.picture.use_count() != 1) continue;
    // Whoever let go of the picture last is done with its memory before it is written again.
    std::atomic_thread_fence(std::memory_order_acquire);
    return {slot.picture, takeStale(slot)};
  }
  Slot fresh{std::make_shared<VideoPicture>(width_, height_),
             std::vector<bool>(static_cast<std::size_t>((height_ + 1) / 2), true)};
  auto rows = takeStale(fresh);
  auto picture = fresh.picture;
  if (slots_.size() < capacity_) slots_.push_back(std::move(fresh));
  return {std::move(picture), std::move(rows)};
}

std::vector<PicturePool::Rows> PicturePool::takeStale(Slot& slot) const {
  std::vector<Rows> rows;
  const auto pairs = static_cast<int>(slot.stalePairs.size());
  for (int pair = 0; pair < pairs; ++pair) {
    if (!slot.stalePairs[static_cast<std::size_t>(pair)]) continue;
    const int first = pair * 2;
    int end = pair;
    while (end < pairs && slot.stalePairs[static_cast<std::size_t>(end)]) ++end;
    rows.push_back({first, std::min(end * 2, height_)});
    pair = end;
  }
  std::fill(slot.stalePairs.begin(), slot.stalePairs.end(), false);
  return rows;
}

}  // namespace orva
