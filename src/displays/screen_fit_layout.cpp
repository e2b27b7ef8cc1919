#include "displays/screen_fit_layout.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace orva::ScreenFitLayout {

namespace {

// Where a display sits against the neighbour it is placed by.
enum class Side { left, right, above, below };

struct Edge {
  Side side;
  std::int64_t length;
};

struct Choice {
  std::uint32_t screen = 0;
  std::uint32_t neighbour = 0;
  Side side = Side::right;
  bool touching = false;
};

// The longest a shared edge is kept when a display is moved along its neighbour: enough to carry
// the pointer across, without dragging a display far from where the user put it.
constexpr std::int64_t kKeptEdge = 100;

std::int64_t overlapLength(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart,
                           std::int64_t bEnd) {
  return std::min(aEnd, bEnd) - std::max(aStart, bStart);
}

std::int64_t gapBetween(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart,
                        std::int64_t bEnd) {
  return std::max({bStart - aEnd, aStart - bEnd, std::int64_t{0}});
}

// The side of `rect` against `other` when the two share an edge of positive length.
std::optional<Edge> sharedEdge(const Rect& rect, const Rect& other) {
  const auto vertical = overlapLength(rect.y, rect.bottom(), other.y, other.bottom());
  if (vertical > 0) {
    if (rect.right() == other.x) return Edge{Side::left, vertical};
    if (rect.x == other.right()) return Edge{Side::right, vertical};
  }
  const auto horizontal = overlapLength(rect.x, rect.right(), other.x, other.right());
  if (horizontal > 0) {
    if (rect.y == other.bottom()) return Edge{Side::below, horizontal};
    if (rect.bottom() == other.y) return Edge{Side::above, horizontal};
  }
  return std::nullopt;
}

// Centres are compared doubled, so the sums stay integers.
Side sideByCentres(const Rect& candidate, const Rect& placed) {
  const auto dx = (2 * candidate.x + candidate.width) - (2 * placed.x + placed.width);
  const auto dy = (2 * candidate.y + candidate.height) - (2 * placed.y + placed.height);
  if (std::abs(dy) > std::abs(dx)) return dy >= 0 ? Side::below : Side::above;
  return dx >= 0 ? Side::right : Side::left;
}

std::optional<Choice> touchingChoice(const std::vector<std::uint32_t>& unplaced,
                                     const std::map<std::uint32_t, Rect>& placed,
                                     const std::map<std::uint32_t, Screen>& byID) {
  std::optional<Choice> best;
  std::int64_t bestLength = 0;
  for (const auto candidate : unplaced) {
    for (const auto& [neighbour, frame] : placed) {
      const auto edge = sharedEdge(byID.at(candidate).old, byID.at(neighbour).old);
      if (!edge || edge->length <= bestLength) continue;
      best = Choice{candidate, neighbour, edge->side, true};
      bestLength = edge->length;
    }
  }
  return best;
}

Choice nearestChoice(const std::vector<std::uint32_t>& unplaced,
                     const std::map<std::uint32_t, Rect>& placed,
                     const std::map<std::uint32_t, Screen>& byID) {
  std::optional<Choice> best;
  std::int64_t bestDistance = 0;
  for (const auto candidate : unplaced) {
    const auto& c = byID.at(candidate).old;
    for (const auto& [neighbour, frame] : placed) {
      const auto& p = byID.at(neighbour).old;
      const auto distance =
          gapBetween(c.x, c.right(), p.x, p.right()) + gapBetween(c.y, c.bottom(), p.y, p.bottom());
      if (best && distance >= bestDistance) continue;
      best = Choice{candidate, neighbour, sideByCentres(c, p), false};
      bestDistance = distance;
    }
  }
  return *best;
}

// The next display to place and the neighbour it goes against: the pair that shared the longest
// edge, else the nearest pair. Ties go to the lower ids.
Choice next(const std::vector<std::uint32_t>& unplaced, const std::map<std::uint32_t, Rect>& placed,
            const std::map<std::uint32_t, Screen>& byID) {
  if (auto touching = touchingChoice(unplaced, placed, byID)) return *touching;
  return nearestChoice(unplaced, placed, byID);
}

// The position across the shared edge: flush when the two touched, else at the old gap.
std::int64_t across(Side side, const Rect& old, const Rect& wasBeside, const Rect& nowBeside,
                    ScreenFit::Size size, bool touching) {
  switch (side) {
    case Side::right:
      return touching ? nowBeside.right() : nowBeside.right() + (old.x - wasBeside.right());
    case Side::left:
      return touching ? nowBeside.x - size.width
                      : nowBeside.x - (wasBeside.x - old.right()) - size.width;
    case Side::below:
      return touching ? nowBeside.bottom() : nowBeside.bottom() + (old.y - wasBeside.bottom());
    case Side::above:
      return touching ? nowBeside.y - size.height
                      : nowBeside.y - (wasBeside.y - old.bottom()) - size.height;
  }
  return 0;
}

// The position along the shared edge, on one axis: aligned edges stay aligned, else the old offset
// is kept, pulled in where needed so that displays that touched still share some edge.
std::int64_t along(std::int64_t oldStart, std::int64_t oldEnd, std::int64_t besideStart,
                   std::int64_t besideEnd, std::int64_t placedStart, std::int64_t placedLength,
                   std::int64_t length, bool touching) {
  const auto placedEnd = placedStart + placedLength;
  if (oldStart == besideStart) return placedStart;
  if (oldEnd == besideEnd) return placedEnd - length;
  auto at = placedStart + (oldStart - besideStart);
  if (!touching) return at;
  const auto shared = std::max(std::min(overlapLength(oldStart, oldEnd, besideStart, besideEnd),
                                        std::min({length, placedLength, kKeptEdge})),
                               std::int64_t{0});
  at = std::max(at, placedStart - length + shared);
  return std::min(at, placedEnd - shared);
}

struct Corner {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// The top right corner of the rightmost frame, the higher one of equals; the origin for none.
Corner startOfRow(const std::vector<Rect>& beside) {
  if (beside.empty()) return {};
  const auto rightmost =
      std::min_element(beside.begin(), beside.end(), [](const Rect& a, const Rect& b) {
        if (a.right() != b.right()) return a.right() > b.right();
        return a.y < b.y;
      });
  return {rightmost->right(), rightmost->y};
}

bool overlapsAny(const Rect& rect, const std::vector<Rect>& others) {
  return std::any_of(others.begin(), others.end(),
                     [&](const Rect& other) { return rect.overlaps(other); });
}

// Slides a frame that would overlap a placed one along the neighbour's edge to the nearest free
// slot, preferring one that still touches the neighbour, then one touching any placed display;
// with neither it goes to the end of the row.
Rect clear(const Rect& rect, Side side, const Rect& neighbour,
           const std::map<std::uint32_t, Rect>& placed) {
  std::vector<Rect> others;
  for (const auto& [id, frame] : placed) others.push_back(frame);
  if (!overlapsAny(rect, others)) return rect;

  const bool horizontal = side == Side::above || side == Side::below;
  const auto current = horizontal ? rect.x : rect.y;
  std::vector<std::int64_t> positions;
  for (const auto& other : others) {
    if (horizontal) {
      positions.push_back(other.right());
      positions.push_back(other.x - rect.width);
    } else {
      positions.push_back(other.bottom());
      positions.push_back(other.y - rect.height);
    }
  }
  std::sort(positions.begin(), positions.end(), [&](std::int64_t a, std::int64_t b) {
    const auto da = std::abs(a - current);
    const auto db = std::abs(b - current);
    if (da != db) return da < db;
    return a < b;
  });

  std::vector<Rect> free;
  for (const auto position : positions) {
    Rect moved = rect;
    (horizontal ? moved.x : moved.y) = position;
    if (!overlapsAny(moved, others)) free.push_back(moved);
  }
  for (const auto& moved : free) {
    if (sharedEdge(moved, neighbour)) return moved;
  }
  for (const auto& moved : free) {
    const auto touches = [&](const Rect& other) { return sharedEdge(moved, other).has_value(); };
    if (std::any_of(others.begin(), others.end(), touches)) return moved;
  }
  return park({{0, {rect.width, rect.height}}}, others).begin()->second;
}

std::uint32_t anchorOf(const std::map<std::uint32_t, Screen>& byID) {
  std::uint32_t anchor = byID.begin()->first;
  std::int64_t nearest = -1;
  for (const auto& [id, screen] : byID) {
    const auto distance = std::abs(screen.old.x) + std::abs(screen.old.y);
    if (nearest >= 0 && distance >= nearest) continue;
    anchor = id;
    nearest = distance;
  }
  return anchor;
}

Rect place(const Screen& screen, const Choice& choice, const std::map<std::uint32_t, Screen>& byID,
           const std::map<std::uint32_t, Rect>& placed) {
  const auto& wasBeside = byID.at(choice.neighbour).old;
  const auto& nowBeside = placed.at(choice.neighbour);
  const auto& old = screen.old;
  const auto size = screen.size;
  Rect frame{0, 0, size.width, size.height};
  if (choice.side == Side::left || choice.side == Side::right) {
    frame.x = across(choice.side, old, wasBeside, nowBeside, size, choice.touching);
    frame.y = along(old.y, old.bottom(), wasBeside.y, wasBeside.bottom(), nowBeside.y,
                    nowBeside.height, size.height, choice.touching);
  } else {
    frame.y = across(choice.side, old, wasBeside, nowBeside, size, choice.touching);
    frame.x = along(old.x, old.right(), wasBeside.x, wasBeside.right(), nowBeside.x,
                    nowBeside.width, size.width, choice.touching);
  }
  return clear(frame, choice.side, nowBeside, placed);
}

}  // namespace

bool Rect::overlaps(const Rect& other) const {
  return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
}

std::string Rect::description() const {
  return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "\u00D7" +
         std::to_string(height);
}

Arrangement arrange(const std::vector<Screen>& screens) {
  Arrangement answer;
  if (screens.empty()) return answer;
  std::map<std::uint32_t, Screen> byID;
  for (const auto& screen : screens) byID[screen.id] = screen;

  const auto anchor = anchorOf(byID);
  const auto& first = byID.at(anchor);
  answer.frames[anchor] = {first.old.x, first.old.y, first.size.width, first.size.height};
  answer.order.push_back(anchor);

  while (answer.frames.size() < byID.size()) {
    std::vector<std::uint32_t> unplaced;
    for (const auto& [id, screen] : byID) {
      if (!answer.frames.contains(id)) unplaced.push_back(id);
    }
    const auto choice = next(unplaced, answer.frames, byID);
    answer.frames[choice.screen] = place(byID.at(choice.screen), choice, byID, answer.frames);
    answer.order.push_back(choice.screen);
  }
  return answer;
}

std::map<std::uint32_t, Rect> park(const std::vector<ParkItem>& items,
                                   const std::vector<Rect>& beside) {
  auto at = startOfRow(beside);
  std::map<std::uint32_t, Rect> frames;
  for (const auto& item : items) {
    frames[item.id] = {at.x, at.y, item.size.width, item.size.height};
    at.x += item.size.width;
  }
  return frames;
}

}  // namespace orva::ScreenFitLayout
