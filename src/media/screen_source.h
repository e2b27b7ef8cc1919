#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/dispatch/serial_queue.h"
#include "platform/video/video_picture.h"
#include "values/capture_display.h"

namespace orva {

// Where the stream pipeline's pictures come from: one display's area of the screen, handed out
// as pictures of the stream's size, ready for the encoder. The pipeline looks once per frame
// interval, and seldom while the screen stays still; tests stand in for the screen here. Used
// from the pipeline's queue only.
class ScreenSource {
 public:
  using Picture = std::shared_ptr<const VideoPicture>;

  // The screen looks as it did at the last look.
  struct Unchanged {};

  struct Failure {
    // Capture cannot go on (the display server is gone, the display left the screen). Otherwise
    // the next look may well work.
    bool lasting = false;
    std::string description;  // for the log and the session
  };

  using Look = std::variant<Picture, Unchanged, Failure>;

  // What to capture, and the size of the pictures the encoder takes.
  struct Request {
    CaptureDisplay::Area area;
    int width = 0;
    int height = 0;
  };

  using OpenResult = std::variant<std::unique_ptr<ScreenSource>, Failure>;
  using Opener = std::function<OpenResult(const Request& request)>;

  virtual ~ScreenSource() = default;

  // A new picture when anything in the area changed since the last look; the first look always
  // gives one.
  virtual Look capture() = 0;
  // The area as it looks now, changed or not: a picture or a failure, never Unchanged.
  virtual Look captureStill() = 0;

  // Lets the caller look less often while nothing happens: `news` runs once, on `queue`, when
  // the area may have changed since the last look. Replaces a wait not yet over; looks meanwhile
  // leave it waiting. False when this source cannot tell, and the caller keeps looking.
  virtual bool whenNews(const std::shared_ptr<SerialQueue>& /*queue*/,
                        std::function<void()> /*news*/) {
    return false;
  }
  virtual void stopWaiting() {}
};

}  // namespace orva
