/*
 * Turns snapshots of the display configuration into the forms screen fit works with, and changes
 * modes, origins and mirroring through configuration transactions. A change begins a transaction,
 * queues its steps and completes it; one whose mirroring or lone mode change is refused is
 * cancelled instead. Waiting for a display never blocks: a shared record passes from one queued
 * look to the next until the display is found or the looks run out.
 */
#include "displays/display_arranger.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "displays/virtual_display.h"
#include "platform/check.h"

namespace orva {
namespace {

bool isOurs(const DisplayServices::Display& display) {
  return display.vendor == VirtualDisplay::kVendorID;
}

// A mode without a positive width and height counts as no mode, so callers get none instead of an
// Original with zero points.
std::optional<DisplayArranger::Original> usableOriginal(const DisplayServices::Display& display) {
  if (!display.mode || display.mode->width < 1 || display.mode->height < 1) return std::nullopt;
  return DisplayArranger::Original::of(*display.mode);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

// The waiting of waitUntilOnline(), carried from one look to the next.
struct OnlineWait {
  // Owned here as well, so a wait can go on after the arranger that began it is destroyed.
  std::shared_ptr<DisplayServices> services;
  std::uint32_t display = 0;
  int looksLeft = 0;
  QueueRef queue;
  std::function<void(bool)> done;
};

// Being listed is not enough: a display whose bounds are still empty has no place on the desktop
// yet, so the wait goes on.
bool isOnlineWithFrame(DisplayServices& services, std::uint32_t id) {
  if (id == 0) return false;
  const auto layout = services.layout();
  if (!layout) return false;
  const auto* display = layout->find(id);
  return display && !display->bounds.empty();
}

// Each miss spends one look and schedules the next. With 2 looks that both miss, the zero count is
// met after the second pause and answers false, about 100 ms after the first look. Every path
// either calls `done` and stops or schedules again, so `done` is called once.
void look(const std::shared_ptr<OnlineWait>& wait) {
  if (wait->looksLeft == 0) {
    wait->done(false);
    return;
  }
  --wait->looksLeft;
  if (isOnlineWithFrame(*wait->services, wait->display)) {
    wait->done(true);
    return;
  }
  wait->queue->asyncAfter(DisplayArranger::kOnlinePause, [wait] { look(wait); });
}

}  // namespace

DisplayArranger::Original DisplayArranger::Original::of(const Mode& mode) {
  Original original;
  original.points = {mode.width, mode.height};
  if (mode.width > 0) {
    const auto ratio = static_cast<double>(mode.pixelWidth) / static_cast<double>(mode.width);
    // 3024 pixels over 1512 points gives 2. A ratio of 1.5 also gives 2, since llround rounds
    // halves away from zero, and one below 0.5 is raised to 1. A mode of zero width skips the
    // division and keeps the default scale.
    original.scale = std::max<std::int64_t>(1, std::llround(ratio));
  }
  original.refreshRate = mode.refreshRate > 0 ? mode.refreshRate : 60;
  return original;
}

DisplayArranger::DisplayArranger(std::shared_ptr<DisplayServices> services)
    : services_(std::move(services)) {
  check(services_ != nullptr, "the display arranger needs display services");
}

std::optional<DisplayServices::Layout> DisplayArranger::layout() const {
  return services_->layout();
}

std::vector<std::uint32_t> DisplayArranger::onlineDisplays() const {
  std::vector<std::uint32_t> ids;
  if (const auto read = layout()) {
    for (const auto& display : read->displays) ids.push_back(display.id);
  }
  return ids;
}

std::vector<DisplayArranger::ScreenState> DisplayArranger::screens() const {
  std::vector<ScreenState> states;
  const auto read = layout();
  if (!read) return states;
  for (const auto& display : read->displays) {
    states.push_back({display.id, display.bounds, display.id == read->mainID,
                      usableOriginal(display), display.mirrors, display.inMirrorSet, display.vendor,
                      display.serial});
  }
  return states;
}

std::optional<DisplayArranger::Original> DisplayArranger::original(std::uint32_t id) const {
  const auto read = layout();
  const auto* display = read ? read->find(id) : nullptr;
  return display ? usableOriginal(*display) : std::nullopt;
}

ScreenFitLayout::Rect DisplayArranger::rect(const Bounds& bounds) {
  return {static_cast<std::int64_t>(bounds.x), static_cast<std::int64_t>(bounds.y),
          static_cast<std::int64_t>(bounds.width), static_cast<std::int64_t>(bounds.height)};
}

std::string DisplayArranger::frames(const std::vector<std::uint32_t>& ids) const {
  const auto read = layout();
  std::vector<std::string> entries;
  for (const auto id : ids) {
    const auto* display = read ? read->find(id) : nullptr;
    // A display that is not found, or a layout that cannot be read, still gets its entry, shown at
    // 0,0, so the text has one entry for each id passed in.
    const auto frame = rect(display ? display->bounds : Bounds{});
    entries.push_back(std::to_string(id) + "@" + std::to_string(frame.x) + "," +
                      std::to_string(frame.y));
  }
  return join(entries, " ");
}

std::vector<ScreenFitLayout::Screen> DisplayArranger::layoutScreens(
    const std::set<std::uint32_t>& excluding) const {
  std::vector<ScreenFitLayout::Screen> screens;
  const auto read = layout();
  if (!read) return screens;
  for (const auto& display : read->displays) {
    if (excluding.contains(display.id) || display.mirrors != 0 || display.bounds.empty()) continue;
    const auto frame = rect(display.bounds);
    screens.push_back({display.id, frame, {frame.width, frame.height}});
  }
  return screens;
}

DisplayArranger::MirrorResult DisplayArranger::mirror(
    Pair pair, const std::map<std::uint32_t, ScreenFitLayout::Rect>& origins,
    const std::optional<Mode>& mode) const {
  // A failed read becomes an empty layout and so ends as NotTried, with the monitor reported gone.
  // The checks down to the origin lookup run before a transaction is begun: NotTried means the
  // configuration was not touched, while Refused carries a failure from the display services.
  const auto read = layout().value_or(DisplayServices::Layout{});
  const auto* physical = read.find(pair.physicalID);
  if (!physical) return NotTried{"display " + std::to_string(pair.physicalID) + " is gone"};
  if (!read.find(pair.virtualID)) {
    return NotTried{"virtual display " + std::to_string(pair.virtualID) + " is gone"};
  }
  if (physical->mirrors != 0 || physical->inMirrorSet) {
    return NotTried{"display " + std::to_string(pair.physicalID) + " is mirrored now"};
  }
  const auto virtualOrigin = origins.find(pair.virtualID);
  if (virtualOrigin == origins.end()) {
    return NotTried{"virtual display " + std::to_string(pair.virtualID) + " has no frame"};
  }

  auto begun = services_->beginConfiguration();
  if (auto* failure = std::get_if<Failure>(&begun)) return Refused{*failure};
  // Only a reference into `begun`, which owns the transaction and has to outlive its last use.
  auto& transaction = *std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
  if (mode) transaction.setMode(pair.virtualID, mode->id);
  if (auto failure = transaction.mirror(pair.physicalID, pair.virtualID)) {
    transaction.cancel();
    return Refused{*failure};
  }
  transaction.setOrigin(pair.virtualID, static_cast<std::int32_t>(virtualOrigin->second.x),
                        static_cast<std::int32_t>(virtualOrigin->second.y));
  Mirrored mirrored;
  for (const auto& [id, frame] : origins) {
    if (id == pair.virtualID) continue;
    const auto* display = read.find(id);
    // The monitor has no place of its own once it mirrors, and a display that is gone or mirrors
    // another cannot be placed either. These are reported to the caller and do not fail the
    // change. With monitor 5, virtual display 9 and origins for 5, 7 and 9, display 9 is placed
    // first, 7 is moved if it is online and mirrors nothing, and 5 is listed as left.
    if (id == pair.physicalID || !display || display->mirrors != 0) {
      mirrored.leftWhereTheyWere.push_back(id);
      continue;
    }
    transaction.setOrigin(id, static_cast<std::int32_t>(frame.x),
                          static_cast<std::int32_t>(frame.y));
  }
  if (auto failure = transaction.complete()) return Refused{*failure};
  return mirrored;
}

std::optional<DisplayArranger::Mode> DisplayArranger::hiDPIMode(std::uint32_t display,
                                                                ScreenFit::Size size) const {
  const auto modes = services_->modes(display);
  const auto sized = [&](const Mode& mode) {
    return mode.width == size.width && mode.height == size.height;
  };
  // Two passes, so that list order cannot let a plain mode win: for 1512×982, a mode 3024 pixels
  // wide is taken even when one of 1512 pixels is listed earlier. Only when no mode of that size
  // is dense enough does the second pass take the first that fits in points.
  for (const auto& mode : modes) {
    if (sized(mode) && mode.pixelWidth >= 2 * size.width) return mode;
  }
  for (const auto& mode : modes) {
    if (sized(mode)) return mode;
  }
  return std::nullopt;
}

// An empty outcome means the change went through; otherwise it holds the failure of whichever step
// stopped it.
DisplayServices::Outcome DisplayArranger::setMode(std::uint32_t display, const Mode& mode) const {
  auto begun = services_->beginConfiguration();
  if (auto* failure = std::get_if<Failure>(&begun)) return *failure;
  auto& transaction = *std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
  if (auto failure = transaction.setMode(display, mode.id)) {
    transaction.cancel();
    return failure;
  }
  return transaction.complete();
}

void DisplayArranger::waitUntilOnline(std::uint32_t display, int polls, QueueRef queue,
                                      std::function<void(bool)> done) const {
  // A negative count would already be past the zero test in look(), which would then keep looking
  // for a display that never comes.
  check(polls >= 0, "a display is waited for a number of looks that is not negative");
  auto wait =
      std::make_shared<OnlineWait>(OnlineWait{services_, display, polls, queue, std::move(done)});
  // The first look is queued too, so `done` is never called directly from within this function,
  // even for 0 polls.
  queue->async([wait] { look(wait); });
}

std::map<std::uint32_t, std::int64_t> DisplayArranger::windowCensus() const {
  std::map<std::uint32_t, std::int64_t> census;
  const auto windows = services_->windows();
  if (!windows) return census;
  const auto read = layout().value_or(DisplayServices::Layout{});
  for (const auto& window : *windows) {
    if (window.layer != 0 || !window.bounds) continue;
    // The centre decides for windows that span displays: one at x 1800 and 400 wide has its centre
    // at 2000, so with two 1920-wide displays side by side it counts for the second. A window
    // whose centre lies on no display is left out, and a display without windows gets no entry.
    const double x = window.bounds->x + window.bounds->width / 2;
    const double y = window.bounds->y + window.bounds->height / 2;
    // A mirror shows its master's picture: the window is counted once, on the master.
    for (const auto& display : read.displays) {
      if (display.mirrors == 0 && display.bounds.contains(x, y)) {
        ++census[display.id];
        break;
      }
    }
  }
  return census;
}

std::string DisplayArranger::describe(const std::optional<Mode>& mode) {
  if (!mode) return "none";
  return std::to_string(mode->width) + "\u00D7" + std::to_string(mode->height) + " (" +
         std::to_string(mode->pixelWidth) + " px, id " + std::to_string(mode->id) + ")";
}

std::string DisplayArranger::describeAll() const {
  const auto read = layout();
  if (!read) return {};
  std::vector<std::string> lines;
  for (const auto& display : read->displays) {
    const bool ours = isOurs(display);
    const auto frame = rect(display.bounds);
    // Builds entries such as "9*v 0,0 1512×982@2 p3 s4": the id, a star for the main display, v
    // for one with the virtual vendor id, then origin, size and scale. Mirroring follows the scale
    // as m and the master's id, or as "set". The uuid comes last, cut to 8 characters for other
    // displays.
    std::string line = std::to_string(display.id);
    if (display.id == read->mainID) line += "*";
    if (ours) line += "v";
    line += " " + std::to_string(frame.x) + "," + std::to_string(frame.y) + " " +
            std::to_string(frame.width) + "\u00D7" + std::to_string(frame.height);
    if (const auto original = usableOriginal(display))
      line += "@" + std::to_string(original->scale);
    if (display.mirrors != 0) {
      line += " m" + std::to_string(display.mirrors);
    } else if (display.inMirrorSet) {
      line += " set";
    }
    if (ours) line += " p" + std::to_string(display.model) + " s" + std::to_string(display.serial);
    if (display.uuid) line += " " + (ours ? *display.uuid : display.uuid->substr(0, 8));
    lines.push_back(std::move(line));
  }
  return join(lines, " \u00B7 ");
}

}  // namespace orva
