#include "platform/x11/screen_capturer.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>

#include "platform/dispatch/serial_queue.h"
#include "platform/x11/damage_tracker.h"
#include "platform/x11/image_grabber.h"
#include "platform/x11/pointer_watch.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

// Rows this close together are fetched as one band: a request of its own costs the server more
// than copying a few rows more.
constexpr std::int32_t kRowsWorthASecondRequest = 32;

// The same pointer picture at the same place draws the same pixels.
bool drawnAlike(const std::optional<CursorImage>& a, const std::optional<CursorImage>& b) {
  if (!a || !b) return !a && !b;
  return a->serial == b->serial && a->bounds() == b->bounds();
}

// The rows of the picture that `rects` cover, within `height`, as few bands in order.
std::vector<ImageGrabber::Rows> bandsOf(std::vector<ScreenRect> rects, std::int32_t height) {
  std::sort(rects.begin(), rects.end(),
            [](const ScreenRect& a, const ScreenRect& b) { return a.y < b.y; });
  std::vector<ImageGrabber::Rows> bands;
  for (const ScreenRect& rect : rects) {
    const auto first = static_cast<std::int32_t>(std::clamp<std::int64_t>(rect.y, 0, height));
    const auto end = static_cast<std::int32_t>(std::clamp<std::int64_t>(rect.bottom(), 0, height));
    if (rect.empty() || first >= end) continue;
    if (!bands.empty() && first <= bands.back().end + kRowsWorthASecondRequest) {
      bands.back().end = std::max(bands.back().end, end);
    } else {
      bands.push_back({first, end});
    }
  }
  return bands;
}

}  // namespace

// Waits on the connection's socket in a queue's loop until the server has told of news. The
// socket is xcb's: it is handed back, never closed, when the wait ends.
class ScreenCapturer::NewsWait : public std::enable_shared_from_this<NewsWait> {
 public:
  NewsWait(ScreenCapturer& capturer, asio::io_context& context, std::function<void()> news)
      : capturer_(capturer),
        descriptor_(context, xcb_get_file_descriptor(capturer.connection_->get())),
        news_(std::move(news)) {}

  ~NewsWait() {
    std::error_code ignored;
    descriptor_.cancel(ignored);
    descriptor_.release();
  }

  void start() {
    // Notices already in xcb's hands (read along with a look's answers) leave the socket quiet.
    if (capturer_.newsWaiting()) {
      tell();
      return;
    }
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                           [weak = weak_from_this()](const std::error_code& error) {
                             const auto self = weak.lock();
                             if (!error && self) self->start();
                           });
  }

 private:
  // The capturer lets go of the wait first, so a `news` that looks again finds none under way.
  void tell() {
    auto news = std::move(news_);
    const auto keepAlive = shared_from_this();
    capturer_.newsWait_.reset();
    news();
  }

  ScreenCapturer& capturer_;
  asio::posix::stream_descriptor descriptor_;
  std::function<void()> news_;
};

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
  if (capturer->options_.showCursor) {
    capturer->pointer_ = std::make_unique<PointerWatch>(*capturer->connection_);
  }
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
  newsWait_.reset();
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
  auto result = look();
  if (pointer_ && std::holds_alternative<Frame>(result)) pointer_->askAhead();
  return result;
}

ScreenCapturer::CaptureResult ScreenCapturer::look() {
  if (auto broken = connection_->lost()) return *broken;
  auto asked = askServer();
  if (auto* error = std::get_if<X11Error>(&asked)) return *error;
  auto& told = std::get<Told>(asked);
  std::optional<CursorImage> cursor;
  if (told.pointer && told.pointer->visible() && told.pointer->bounds().intersects(area_)) {
    cursor = std::move(told.pointer);
  }

  std::vector<ScreenRect> changed;
  std::vector<ImageGrabber::Rows> rows;
  if (captured_) {
    addChanges(changed, told.drawn);
    addChanges(changed, cursorChanges(cursor));
    if (changed.empty()) return Frame{FrameStatus::idle, grabber_->pixels(), {}};
    // Only the changed rows are fetched again; the others hold what they showed, and the
    // pointer drawn into them where it has not moved. Its rows are fetched with the rest so
    // that it is never drawn twice over itself.
    std::vector<ScreenRect> fetched = changed;
    if (cursor) addChanges(fetched, {cursor->bounds()});
    rows = bandsOf(std::move(fetched), area_.height);
  } else {
    changed.push_back({0, 0, area_.width, area_.height});
    rows.push_back({0, area_.height});
  }

  if (auto failed = grabber_->grab(rows)) {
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

// A look asks where the pointer is, and what was drawn only once the server has said that
// something was: on a still screen with a still pointer, nothing to wait for, as the place was
// asked at the end of the look before. The answer comes after every notice the server sent
// before it, so a second round trip asks for what those announced. Without the pointer the damage
// is asked every time.
std::variant<ScreenCapturer::Told, X11Error> ScreenCapturer::askServer() {
  Told told;
  bool pointerKnown = !pointer_;
  for (int round = 0; round < 2; ++round) {
    takeNotices();
    const bool askDamage = !captured_ || !pointer_ || damage_->drawnSinceAsked();
    const bool askPointer = pointer_ && (!pointerKnown || pointer_->shapeUnknown());
    if (!askDamage && !askPointer) break;
    // Both questions go out before either answer is awaited: one round trip.
    std::optional<xcb_xfixes_fetch_region_cookie_t> damageAsked;
    if (askDamage) damageAsked = damage_->ask();
    std::optional<PointerWatch::Asked> pointerAsked;
    if (askPointer) pointerAsked = pointer_->ask();
    if (damageAsked) {
      auto drawn = damage_->take(*damageAsked);
      if (auto* error = std::get_if<X11Error>(&drawn)) {
        if (pointerAsked) pointer_->discard(*pointerAsked);
        return *error;
      }
      const auto& rects = std::get<std::vector<ScreenRect>>(drawn);
      told.drawn.insert(told.drawn.end(), rects.begin(), rects.end());
    }
    if (pointerAsked) {
      auto read = pointer_->take(*pointerAsked);
      if (auto* error = std::get_if<X11Error>(&read)) return *error;
      told.pointer = std::move(std::get<std::optional<CursorImage>>(read));
      pointerKnown = true;
    }
    // The damage's answer holds everything drawn until it was asked.
    if (askDamage) break;
  }
  return told;
}

bool ScreenCapturer::whenNews(const std::shared_ptr<SerialQueue>& queue,
                              std::function<void()> news) {
  if (pointer_ && !pointer_->toldOfChanges()) return false;
  // One wait at a time watches the socket.
  newsWait_.reset();
  newsWait_ = std::make_shared<NewsWait>(*this, queue->context(), std::move(news));
  // Started from the queue, so that `news` never runs inside this call.
  queue->async([weak = std::weak_ptr<NewsWait>(newsWait_)] {
    if (auto wait = weak.lock()) wait->start();
  });
  return true;
}

void ScreenCapturer::stopWaiting() { newsWait_.reset(); }

bool ScreenCapturer::newsWaiting() {
  takeNotices();
  return connection_->lost() || damage_->drawnSinceAsked() ||
         (pointer_ && pointer_->changedSinceLook());
}

void ScreenCapturer::takeNotices() {
  while (const auto event = connection_->pollEvent()) {
    if (!damage_->noted(*event) && pointer_) pointer_->noted(*event);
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
