#pragma once

#include <memory>
#include <string>

#include "media/picture_pool.h"
#include "media/screen_source.h"
#include "platform/x11/i420_converter.h"
#include "platform/x11/screen_capturer.h"

namespace orva {

// The screen of an X server as the stream pipeline's source: captures one display's area with
// the pointer drawn in, as the person at the screen sees it, and converts each picture to I420
// at the stream's size. A stream as large as the display writes only the rows that changed into
// a picture used before, so a screen where little moves costs little to look at.
class X11ScreenSource final : public ScreenSource {
 public:
  // On the X server at `displayName` (empty: DISPLAY).
  static OpenResult open(const Request& request, const std::string& displayName = {});
  // Opens sources on the X server at `displayName`.
  static Opener opener(std::string displayName = {});

  Look capture() override;
  Look captureStill() override;
  // Told by the X server: a drawing, the pointer's shape, a device moving the pointer.
  bool whenNews(const std::shared_ptr<SerialQueue>& queue, std::function<void()> news) override {
    return capturer_->whenNews(queue, std::move(news));
  }
  void stopWaiting() override { capturer_->stopWaiting(); }

 private:
  X11ScreenSource(std::unique_ptr<x11::ScreenCapturer> capturer, int width, int height);

  Look look(bool evenIfUnchanged);
  Look converted(const x11::BgraImage& image);
  Look refilled(const x11::BgraImage& image, const std::vector<x11::ScreenRect>& changed);

  std::unique_ptr<x11::ScreenCapturer> capturer_;
  x11::I420Converter converter_;
  PicturePool pictures_;
  const int width_;
  const int height_;
};

}  // namespace orva
