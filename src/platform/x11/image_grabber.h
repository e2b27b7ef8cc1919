#pragma once

// For the code of platform/x11 only.

#include <memory>
#include <variant>
#include <vector>

#include "platform/x11/bgra_image.h"
#include "platform/x11/screen_rect.h"
#include "platform/x11/x11_error.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {

// Copies one rectangle of the root window into memory of its own. Through MIT-SHM the server
// writes the pixels straight into memory shared with us; where that is not possible (no
// extension, a server on another machine) plain GetImage does it, about a hundred times slower.
class ImageGrabber {
 public:
  using MakeResult = std::variant<std::unique_ptr<ImageGrabber>, X11Error>;

  // Fails when the screen's pixels are not 32-bit B,G,R,X words or the memory is not there.
  static MakeResult make(const XConnection& connection, ScreenRect area);
  ~ImageGrabber();

  ImageGrabber(const ImageGrabber&) = delete;
  ImageGrabber& operator=(const ImageGrabber&) = delete;

  // Rows [first, end) of the area, counted from its top.
  struct Rows {
    std::int32_t first = 0;
    std::int32_t end = 0;
    friend bool operator==(const Rows&, const Rows&) = default;
  };

  // Replaces the pixels with the screen's. The area no longer wholly on the screen (it shrank)
  // fails with outsideScreen; the pixels are then left as they were, or some of them replaced.
  std::optional<X11Error> grab();
  // The same for these rows only (in order, apart, within the area); the others keep the pixels
  // they had. All the requests go out before the first answer is awaited: one round trip.
  std::optional<X11Error> grab(const std::vector<Rows>& rows);

  // The last grabbed picture; the memory stays until the grabber goes.
  BgraPixels pixels();
  bool sharedMemory() const { return sharedMemory_ != nullptr; }

 private:
  struct SharedMemory;

  ImageGrabber(const XConnection& connection, ScreenRect area);
  void attachSharedMemory();
  std::optional<X11Error> grabShared(const std::vector<Rows>& rows);
  std::optional<X11Error> grabPlain(const std::vector<Rows>& rows);
  std::size_t rowBytes() const;
  std::size_t frameBytes() const;

  const XConnection& connection_;
  const ScreenRect area_;
  std::unique_ptr<SharedMemory> sharedMemory_;
  std::vector<std::uint8_t> plainPixels_;  // used without shared memory
};

}  // namespace orva::x11
