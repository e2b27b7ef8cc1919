#include "app/x11_screen_source.h"

#include <utility>

namespace orva {
namespace {

// A server that is gone stays gone, and an area off the screen means the display went away or
// shrank under the capture: either way this capture is over and the session starts a new one.
// Anything else may pass with the next look.
bool lasting(const x11::X11Error& error) {
  return error.kind == x11::X11Error::Kind::connectionLost ||
         error.kind == x11::X11Error::Kind::outsideScreen;
}

ScreenSource::Failure failureOf(const x11::X11Error& error) {
  return {lasting(error), error.description};
}

// The pipeline holds its newest picture and one parked, and the encoder one more; a fourth is
// being filled.
constexpr std::size_t kPicturesKept = 4;

x11::I420Planes planesOf(VideoPicture& picture) {
  return {picture.plane(0), picture.stride(0), picture.plane(1), picture.stride(1),
          picture.plane(2), picture.stride(2), picture.width(),  picture.height()};
}

}  // namespace

ScreenSource::OpenResult X11ScreenSource::open(const Request& request,
                                               const std::string& displayName) {
  const x11::ScreenRect area{request.area.x, request.area.y,
                             static_cast<std::int32_t>(request.area.width),
                             static_cast<std::int32_t>(request.area.height)};
  auto opened = x11::ScreenCapturer::open(area, {.displayName = displayName, .showCursor = true});
  if (auto* error = std::get_if<x11::X11Error>(&opened)) return failureOf(*error);
  return std::unique_ptr<ScreenSource>(
      new X11ScreenSource(std::get<std::unique_ptr<x11::ScreenCapturer>>(std::move(opened)),
                          request.width, request.height));
}

ScreenSource::Opener X11ScreenSource::opener(std::string displayName) {
  return [displayName = std::move(displayName)](const Request& request) {
    return open(request, displayName);
  };
}

X11ScreenSource::X11ScreenSource(std::unique_ptr<x11::ScreenCapturer> capturer, int width,
                                 int height)
    : capturer_(std::move(capturer)),
      pictures_(width, height, kPicturesKept),
      width_(width),
      height_(height) {}

ScreenSource::Look X11ScreenSource::capture() { return look(false); }

// An idle capture still holds the last picture taken, which is the screen as it is now.
ScreenSource::Look X11ScreenSource::captureStill() { return look(true); }

ScreenSource::Look X11ScreenSource::look(bool evenIfUnchanged) {
  auto captured = capturer_->capture();
  if (auto* error = std::get_if<x11::X11Error>(&captured)) return failureOf(*error);
  const auto& frame = std::get<x11::ScreenCapturer::Frame>(captured);
  if (frame.status == x11::ScreenCapturer::FrameStatus::idle && !evenIfUnchanged) {
    return Unchanged{};
  }
  if (x11::I420Converter::takesAsIs(frame.image, width_, height_)) {
    return refilled(frame.image, frame.changed);
  }
  return converted(frame.image);
}

// A scaled picture is made whole each time: a changed pixel touches its neighbours' rows.
ScreenSource::Look X11ScreenSource::converted(const x11::BgraImage& image) {
  auto picture = std::make_shared<VideoPicture>(width_, height_);
  if (!converter_.convert(image, planesOf(*picture))) {
    return Failure{false, "the captured picture could not be converted"};
  }
  return Picture(std::move(picture));
}

ScreenSource::Look X11ScreenSource::refilled(const x11::BgraImage& image,
                                             const std::vector<x11::ScreenRect>& changed) {
  for (const auto& rect : changed) {
    pictures_.changed(rect.y, static_cast<int>(rect.bottom()));
  }
  auto refill = pictures_.take();
  const x11::I420Planes planes = planesOf(*refill.picture);
  for (const auto& rows : refill.rows) {
    if (!converter_.convertRows(image, planes, rows.first, rows.end)) {
      // What this picture lacks is unknown now: it is made whole the next time it is taken.
      pictures_.changed(0, height_);
      return Failure{false, "the captured picture could not be converted"};
    }
  }
  return Picture(std::move(refill.picture));
}

}  // namespace orva
