#include "platform/x11/screen_capturer.h"

#include <fmt/format.h>

#include "platform/x11/damage_tracker.h"
#include "platform/x11/image_grabber.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/xfixes_cursor.h"

namespace orva::x11 {
namespace {

// The same pointer picture at the same place draws the same pixels.
bool drawnAlike(const std::optional<CursorImage>& a, const std::optional<CursorImage>& b) {
  if (!a || !b) return !a && !b;
  return a->serial == b->serial && a->bounds() == b->bounds();
}

}  // namespace

ScreenCapturer::OpenResult ScreenCapturer::open(ScreenRect area, Options options) {
  auto opened = XConnection::open(options.displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  auto connection = std::move(std::get<std::unique_ptr<XConnection>>(opened));
  if (auto outside = checkArea(*connection, area)) return *outside;

  std::unique_ptr<ScreenCapturer> capturer(
      new ScreenCapturer(area, std::move(options), std::move(connection)));
  auto damage = DamageTracker::make(*capturer->connection_);
  if (auto* error = std::get_if<X11Error>(&damage)) return *error;
  capturer->damage_ = std::move(std::get<std::unique_ptr<DamageTracker>>(damage));
  auto grabber = ImageGrabber::make(*capturer->connection_, area);
  if (auto* error = std::get_if<X11Error>(&grabber)) return *error;
  capturer->grabber_ = std::move(std::get<std::unique_ptr<ImageGrabber>>(grabber));
  return capturer;
}

ScreenCapturer::ScreenCapturer(ScreenRect area, Options options,
                               std::unique_ptr<XConnection> connection)
    : area_(area), options_(std::move(options)), connection_(std::move(connection)) {}

// The grabber and the damage give their server objects back over the connection, so they go
// first.
ScreenCapturer::~ScreenCapturer() {
  grabber_.reset();
  damage_.reset();
}

bool ScreenCapturer::usesSharedMemory() const { return grabber_->sharedMemory(); }

std::optional<X11Error> ScreenCapturer::checkArea(const XConnection& connection, ScreenRect area) {
  // The setup's screen size is the one at connection time; RandR may have changed it since.
  X11Error error;
  const auto geometry = connection.awaitReply(xcb_get_geometry_reply,
                                              xcb_get_geometry(connection.get(), connection.root()),
                                              error, "get geometry");
  if (!geometry) return error;
  const ScreenRect screen{0, 0, geometry->width, geometry->height};
  if (screen.contains(area)) return std::nullopt;
  return X11Error{X11Error::Kind::outsideScreen, X11Error::kBadMatch,
                  fmt::format("{} is not wholly on the screen of {}", area.description(),
                              screen.description())};
}

ScreenCapturer::CaptureResult ScreenCapturer::capture() {
  if (auto broken = connection_->lost()) return *broken;
  drainEvents();
  // Both questions go out before either answer is awaited: one round trip.
  const auto damageAsked = damage_->ask();
  std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorAsked;
  if (options_.showCursor) cursorAsked = XfixesCursor::ask(*connection_);

  auto drawn = damage_->take(damageAsked);
  if (auto* error = std::get_if<X11Error>(&drawn)) {
    if (cursorAsked) xcb_discard_reply(connection_->get(), cursorAsked->sequence);
    return *error;
  }
  std::optional<CursorImage> cursor;
  if (cursorAsked) {
    auto read = XfixesCursor::take(*connection_, *cursorAsked);
    if (auto* error = std::get_if<X11Error>(&read)) return *error;
    auto& image = std::get<CursorImage>(read);
    if (image.visible() && image.bounds().intersects(area_)) cursor = std::move(image);
  }

  std::vector<ScreenRect> changed;
  if (captured_) {
    addChanges(changed, std::get<std::vector<ScreenRect>>(drawn));
    addChanges(changed, cursorChanges(cursor));
    if (changed.empty()) return Frame{FrameStatus::idle, grabber_->pixels(), {}};
  } else {
    changed.push_back({0, 0, area_.width, area_.height});
  }

  if (auto failed = grabber_->grab()) {
    // What the server told us has changed is gone with this look, so the next picture that
    // works counts as new everywhere.
    captured_ = false;
    return *failed;
  }
  const BgraPixels pixels = grabber_->pixels();
  if (cursor) cursor->drawInto(pixels, {area_.x, area_.y});
  drawnCursor_ = std::move(cursor);
  captured_ = true;
  return Frame{FrameStatus::complete, pixels, std::move(changed)};
}

void ScreenCapturer::drainEvents() {
  // Only the damage's "something was drawn" notices arrive; every look asks the server anyway.
  while (connection_->pollEvent()) {
  }
}

std::vector<ScreenRect> ScreenCapturer::cursorChanges(const std::optional<CursorImage>& now) const {
  if (drawnAlike(drawnCursor_, now)) return {};
  std::vector<ScreenRect> places;
  if (drawnCursor_) places.push_back(drawnCursor_->bounds());
  if (now) places.push_back(now->bounds());
  return places;
}

void ScreenCapturer::addChanges(std::vector<ScreenRect>& changed,
                                const std::vector<ScreenRect>& onScreen) const {
  for (const ScreenRect& rect : onScreen) {
    const ScreenRect inside = rect.intersection(area_);
    if (!inside.empty()) changed.push_back(inside.relativeTo({area_.x, area_.y}));
  }
}

}  // namespace orva::x11
