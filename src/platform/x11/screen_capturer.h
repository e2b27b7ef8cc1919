#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/x11/bgra_image.h"
#include "platform/x11/cursor_image.h"
#include "platform/x11/screen_rect.h"
#include "platform/x11/x11_error.h"

namespace orva {
class SerialQueue;
}

namespace orva::x11 {

class DamageTracker;
class ImageGrabber;
class PointerWatch;
class XConnection;

// Captures one rectangle of the X screen (a display's bounds in the root window) as BGRX
// pictures, on a connection of its own. Each capture says whether anything in the rectangle
// changed since the one before: a complete picture carries the changed rectangles, an idle one
// means the screen there looks as it did and the picture is the previous one. Used from one
// thread at a time (the pipeline's queue).
class ScreenCapturer {
 public:
  struct Options {
    std::string displayName;  // empty: the DISPLAY of the environment
    // Draw the pointer into the pictures, as the person at the screen sees it; the screen's
    // own pixels never hold it.
    bool showCursor = true;
  };

  enum class FrameStatus {
    complete,  // something changed: `image` holds new pixels
    idle,      // nothing changed: `image` holds the previous pixels
  };

  struct Frame {
    FrameStatus status = FrameStatus::idle;
    // The picture, `area`-sized; its memory is the capturer's and holds until the next capture.
    BgraImage image;
    // What changed, in the picture's coordinates, within it; the whole picture at the first
    // capture, nothing when idle.
    std::vector<ScreenRect> changed;
  };

  using OpenResult = std::variant<std::unique_ptr<ScreenCapturer>, X11Error>;
  using CaptureResult = std::variant<Frame, X11Error>;

  // Fails with outsideScreen when `area` is empty or not wholly on the screen, noDisplay,
  // missingExtension without DAMAGE or XFIXES, unsupportedFormat when the screen's pixels are
  // not 32-bit BGRX, noMemory. Without MIT-SHM it works, only slower.
  static OpenResult open(ScreenRect area, Options options);
  static OpenResult open(ScreenRect area) { return open(area, Options()); }
  ~ScreenCapturer();

  ScreenCapturer(const ScreenCapturer&) = delete;
  ScreenCapturer& operator=(const ScreenCapturer&) = delete;

  // The first capture is always complete. After a failure the next capture tries again; a lost
  // connection fails every time (connectionLost), and a screen that shrank under the area fails
  // with outsideScreen until the area is on the screen again.
  CaptureResult capture();

  // Calls `news` once, in `queue`'s loop, when the server has told of something since the last
  // look that may make the next one differ: a drawing anywhere on the screen, the pointer's new
  // shape, or a device moving it; also when the connection broke, so the next look says so. A
  // pointer warped by a program alone is not told. Replaces a wait not yet over; looks meanwhile
  // leave it waiting. False, and no wait, when the server cannot say when the pointer moves.
  bool whenNews(const std::shared_ptr<SerialQueue>& queue, std::function<void()> news);
  void stopWaiting();

  ScreenRect area() const { return area_; }
  bool usesSharedMemory() const;

 private:
  class NewsWait;

  ScreenCapturer(ScreenRect area, Options options, std::unique_ptr<XConnection> connection);
  // What the server told one look: the rectangles drawn since the last one, and the pointer.
  struct Told {
    std::vector<ScreenRect> drawn;
    std::optional<CursorImage> pointer;
  };

  static std::optional<X11Error> checkArea(const XConnection& connection, ScreenRect area);
  CaptureResult look();
  std::variant<Told, X11Error> askServer();
  void takeNotices();
  // Takes the notices waiting and says whether any of them is news for the next look.
  bool newsWaiting();
  // The parts of the picture where the pointer was drawn or is to be drawn now, when that
  // differs.
  std::vector<ScreenRect> cursorChanges(const std::optional<CursorImage>& now) const;
  void addChanges(std::vector<ScreenRect>& changed, const std::vector<ScreenRect>& onScreen) const;

  const ScreenRect area_;
  const Options options_;
  std::unique_ptr<XConnection> connection_;
  std::unique_ptr<ImageGrabber> grabber_;
  std::unique_ptr<DamageTracker> damage_;
  std::unique_ptr<PointerWatch> pointer_;   // when the pointer is drawn
  std::optional<CursorImage> drawnCursor_;  // the pointer as drawn into the current picture
  bool captured_ = false;                   // the picture holds a whole capture
  std::shared_ptr<NewsWait> newsWait_;
};

}  // namespace orva::x11
