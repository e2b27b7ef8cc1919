#include "environment/x_screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <memory>

#include "environment/png_file.h"

namespace orva::x11::test {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// One colour component of a pixel value, as 8 bits, whatever the visual's mask.
std::uint32_t component(unsigned long value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  return static_cast<std::uint32_t>(((value & mask) >> shift) * 255 / top);
}

}  // namespace

std::optional<XScreenshot> XScreenshot::take(const std::string& displayName) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(displayName.c_str()));
  if (!display) return std::nullopt;
  const int screen = DefaultScreen(display.get());
  const int width = DisplayWidth(display.get(), screen);
  const int height = DisplayHeight(display.get(), screen);
  // The slow call on purpose: a test takes a few of these, and it needs no shared memory.
  std::unique_ptr<XImage, ImageDestroyer> image(
      XGetImage(display.get(), RootWindow(display.get(), screen), 0, 0,
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
  if (!image) return std::nullopt;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long value = XGetPixel(image.get(), x, y);
      pixels.push_back(component(value, image->red_mask) << 16 |
                       component(value, image->green_mask) << 8 |
                       component(value, image->blue_mask));
    }
  }
  return XScreenshot(width, height, std::move(pixels));
}

double XScreenshot::shareOf(std::uint32_t rgb, ScreenRect part) const {
  const ScreenRect seen = part.intersection(bounds());
  if (seen.empty()) return 0;
  std::size_t matching = 0;
  for (int y = seen.y; y < seen.bottom(); ++y) {
    for (int x = seen.x; x < seen.right(); ++x) {
      if (pixel({x, y}) == rgb) ++matching;
    }
  }
  return static_cast<double>(matching) / (static_cast<double>(seen.width) * seen.height);
}

bool XScreenshot::savePng(const std::filesystem::path& file) const {
  return orva::test::PngFile::write(file, width_, height_, pixels_);
}

}  // namespace orva::x11::test
