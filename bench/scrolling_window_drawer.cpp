#include "scrolling_window_drawer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace orva::bench {
namespace {

// Distinct window pictures, each scrolled a little further than the one before.
constexpr int kPictures = 24;
constexpr int kScrollPerPicture = 6;
constexpr int kTitleBarHeight = 28;
constexpr int kLineHeight = 18;
constexpr int kCharWidth = 9;
constexpr int kMargin = 12;

std::uint32_t mix(std::uint32_t value) {
  value ^= value >> 16;
  value *= 0x7feb352dU;
  value ^= value >> 15;
  value *= 0x846ca68bU;
  value ^= value >> 16;
  return value;
}

std::uint32_t rgb(int red, int green, int blue) {
  return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
         static_cast<std::uint32_t>(blue);
}

// A page of text: lines of varying length, glyphs of a 7x11 cell made from the character's code,
// every seventh line a link.
std::uint32_t textPixel(int x, int y, int scroll) {
  if (y < kTitleBarHeight) return rgb(59 + y, 66 + y, 82 + y);
  const int documentY = y - kTitleBarHeight + scroll;
  const int line = documentY / kLineHeight;
  const int inLine = documentY % kLineHeight;
  const int column = (x - kMargin) / kCharWidth;
  const int inColumn = (x - kMargin) % kCharWidth;
  const std::uint32_t paper = rgb(250, 250, 248);
  const auto lineLength =
      static_cast<int>(mix(static_cast<std::uint32_t>(line) * 2654435761U) % 96);
  if (x < kMargin || column >= lineLength || inLine < 4 || inLine >= 15 || inColumn >= 7) {
    return paper;
  }
  const std::uint32_t code = mix(static_cast<std::uint32_t>(line * 131 + column)) % 64;
  if (code < 8) return paper;  // a space
  const std::uint32_t shape =
      mix(code * 40503U + static_cast<std::uint32_t>(inColumn * 11 + inLine));
  if ((shape & 3) != 0) return paper;
  return line % 7 == 3 ? rgb(26, 86, 219) : rgb(32, 32, 36);
}

// A wallpaper: a diagonal gradient with a few desktop icons.
std::uint32_t backgroundPixel(int x, int y) {
  if (x % 120 >= 24 && x % 120 < 72 && y % 110 >= 20 && y % 110 < 68 && x < 120 * 2) {
    return rgb(220, 180 - (y / 110) * 20 % 120, 60);
  }
  return rgb(30 + x * 40 / 1920, 58 + y * 60 / 1080, 95 + (x + y) * 70 / 3000);
}

template <class PixelOf>
XImage* paintedImage(Display* display, int width, int height, PixelOf pixelOf) {
  auto* pixels = static_cast<std::uint32_t*>(
      std::malloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = pixelOf(x, y);
  }
  const int screen = DefaultScreen(display);
  // The image owns the pixels from here on: XDestroyImage frees them.
  return XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                      reinterpret_cast<char*>(pixels), static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 32, 0);
}

}  // namespace

ScrollingWindowDrawer::ScrollingWindowDrawer(const std::string& displayName, int screenWidth,
                                             int screenHeight, int rate)
    : display_(XOpenDisplay(displayName.c_str())),
      screenWidth_(screenWidth),
      screenHeight_(screenHeight),
      rate_(rate) {
  if (!display_) return;
  gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
  paintBackground();
  makeWindowPictures();
  XSync(display_, False);
  drawer_ = std::thread([this] { drawUntilStopped(); });
}

ScrollingWindowDrawer::~ScrollingWindowDrawer() {
  if (!display_) return;
  stopping_ = true;
  drawer_.join();
  for (const Pixmap picture : windowPictures_) XFreePixmap(display_, picture);
  XFreeGC(display_, gc_);
  XCloseDisplay(display_);
}

void ScrollingWindowDrawer::paintBackground() {
  XImage* image = paintedImage(display_, screenWidth_, screenHeight_, backgroundPixel);
  XPutImage(display_, DefaultRootWindow(display_), gc_, image, 0, 0, 0, 0,
            static_cast<unsigned>(screenWidth_), static_cast<unsigned>(screenHeight_));
  XDestroyImage(image);
}

void ScrollingWindowDrawer::makeWindowPictures() {
  const Window root = DefaultRootWindow(display_);
  for (int index = 0; index < kPictures; ++index) {
    const int scroll = index * kScrollPerPicture;
    XImage* image = paintedImage(display_, kWindowWidth, kWindowHeight,
                                 [scroll](int x, int y) { return textPixel(x, y, scroll); });
    const Pixmap picture = XCreatePixmap(display_, root, kWindowWidth, kWindowHeight, 24);
    XPutImage(display_, picture, gc_, image, 0, 0, 0, 0, kWindowWidth, kWindowHeight);
    XDestroyImage(image);
    windowPictures_.push_back(picture);
  }
}

// The window wanders over the whole screen on a slow Lissajous path while its text scrolls.
void ScrollingWindowDrawer::drawUntilStopped() {
  using Clock = std::chrono::steady_clock;
  const Window root = DefaultRootWindow(display_);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate_);
  const double roamX = screenWidth_ - kWindowWidth;
  const double roamY = screenHeight_ - kWindowHeight;
  auto due = Clock::now();
  for (std::int64_t count = 0; !stopping_; ++count) {
    if (paused_) {
      std::this_thread::sleep_for(period);
      due = Clock::now();
      --count;
      continue;
    }
    const auto step = static_cast<double>(count);
    const int x = static_cast<int>(roamX * (0.5 + 0.5 * std::sin(step * 0.011)));
    const int y = static_cast<int>(roamY * (0.5 + 0.5 * std::sin(step * 0.017 + 1.0)));
    const Pixmap picture = windowPictures_[static_cast<std::size_t>(count % kPictures)];
    XCopyArea(display_, picture, root, gc_, 0, 0, kWindowWidth, kWindowHeight, x, y);
    // Waiting for the server keeps redraws from piling up in its queue.
    XSync(display_, False);
    redraws_.fetch_add(1);
    due += period;
    const auto now = Clock::now();
    if (due < now) due = now;
    std::this_thread::sleep_until(due);
  }
}

}  // namespace orva::bench
