#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Xlib's types, without its macros (one of them is named ClientMessage).
struct _XDisplay;
struct _XGC;

namespace orva::bench {

// Keeps an X server's screen changing the way a busy desktop does: a window of scrolling text
// glides over a painted background, redrawn `rate` times a second on a thread of its own. Drawn
// faster than the screen is captured, every look finds a new picture. The window's pictures are
// kept on the server, so each redraw costs the server one copy and this process next to nothing.
class ScrollingWindowDrawer {
 public:
  ScrollingWindowDrawer(const std::string& displayName, int screenWidth, int screenHeight,
                        int rate);
  ~ScrollingWindowDrawer();
  ScrollingWindowDrawer(const ScrollingWindowDrawer&) = delete;
  ScrollingWindowDrawer& operator=(const ScrollingWindowDrawer&) = delete;

  // False when the X server could not be opened; nothing is drawn then.
  bool ready() const { return display_ != nullptr; }
  std::int64_t redraws() const { return redraws_.load(); }
  // A paused drawer leaves the screen as it is, for a still screen, and goes on where it was.
  void pause(bool paused) { paused_ = paused; }

  static constexpr int kWindowWidth = 960;
  static constexpr int kWindowHeight = 540;

 private:
  void paintBackground();
  void makeWindowPictures();
  void drawUntilStopped();

  _XDisplay* display_ = nullptr;
  _XGC* gc_ = nullptr;
  const int screenWidth_;
  const int screenHeight_;
  const int rate_;
  std::vector<unsigned long> windowPictures_;  // Pixmaps
  std::atomic<bool> stopping_{false};
  std::atomic<bool> paused_{false};
  std::atomic<std::int64_t> redraws_{0};
  std::thread drawer_;
};

}  // namespace orva::bench
