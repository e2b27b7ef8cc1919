#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/queue.h"

namespace orva {

// The machine's display configuration as screen fit uses it: which displays are online, where, in
// which mode and who mirrors whom; one kind of transaction that changes modes, mirrors and origins
// together; and displays whose picture exists only in memory (virtual displays). XRandR stands
// behind it on this desktop, a simulation in the tests. Every call may come from any thread.
class DisplayServices {
 public:
  // Why a change was not made. Callers decide by kind; the code and the text are for the log.
  struct Failure {
    enum class Kind {
      badArgument,  // no such display or mode, or a step this system cannot take
      refused,      // the system refused the change; `code` is its own error code
      unsaved,      // the layout to put back could not be recorded, so nothing was changed
      unavailable,  // the system cannot be reached
    };
    Kind kind = Kind::refused;
    int code = 0;
    std::string description;

    friend bool operator==(const Failure& a, const Failure& b) {
      return a.kind == b.kind && a.code == b.code;
    }
  };
  // Nothing when the call did what it was asked.
  using Outcome = std::optional<Failure>;

  struct Mode {
    std::uint32_t id = 0;    // the system's own number for the mode
    std::int64_t width = 0;  // points
    std::int64_t height = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRate = 0;  // hertz; 0 when the system does not say

    friend bool operator==(const Mode&, const Mode&) = default;
  };

  // A frame in global points: origin at the top left of the desktop, y growing downwards.
  struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(double px, double py) const {
      return px >= x && px < x + width && py >= y && py < y + height;
    }
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };

  struct Display {
    std::uint32_t id = 0;
    Bounds bounds;
    std::optional<Mode> mode;   // the current one; none when the display shows no mode
    std::uint32_t mirrors = 0;  // the display whose picture it shows; 0 for none
    bool inMirrorSet = false;   // as the master or as a mirror
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    std::optional<std::string> uuid;
    std::string name;  // as the desktop shows it: the monitor's own name, else its connector's

    friend bool operator==(const Display&, const Display&) = default;
  };

  struct Layout {
    std::vector<Display> displays;  // the online ones, in the system's order
    std::uint32_t mainID = 0;

    const Display* find(std::uint32_t id) const {
      for (const auto& display : displays) {
        if (display.id == id) return &display;
      }
      return nullptr;
    }
  };

  // An on-screen window; desktop elements (the wallpaper window) are never listed.
  struct Window {
    std::int64_t layer = 0;  // 0 for an ordinary application window
    std::optional<Bounds> bounds;
  };

  // Steps that take effect together once completed. Dropping it uncompleted is a cancel.
  class Transaction {
   public:
    virtual ~Transaction() = default;
    virtual Outcome setMode(std::uint32_t display, std::uint32_t mode) = 0;
    // `display` is to show `master`'s picture.
    virtual Outcome mirror(std::uint32_t display, std::uint32_t master) = 0;
    virtual Outcome setOrigin(std::uint32_t display, std::int32_t x, std::int32_t y) = 0;
    // For this program only: restorePermanent() takes it back, and so does the next start after
    // a crash.
    virtual Outcome complete() = 0;
    virtual void cancel() = 0;
  };

  struct VirtualMode {
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    double refreshRate = 0;
    friend bool operator==(const VirtualMode&, const VirtualMode&) = default;
  };

  struct VirtualDescriptor {
    std::string name;
    std::uint32_t maxPixelsWide = 0;
    std::uint32_t maxPixelsHigh = 0;
    double widthMillimeters = 0;
    double heightMillimeters = 0;
    std::uint32_t serial = 0;
    std::uint32_t productID = 0;
    std::uint32_t vendorID = 0;
    bool hiDPI = false;
    std::vector<VirtualMode> modes;  // the first is the one it starts in
    friend bool operator==(const VirtualDescriptor&, const VirtualDescriptor&) = default;
  };

  virtual ~DisplayServices() = default;

  // Nothing when the system could not say.
  virtual std::optional<Layout> layout() = 0;
  // Every mode the display offers, a HiDPI mode and its low-resolution twin both; empty for a
  // display that is not online.
  virtual std::vector<Mode> modes(std::uint32_t display) = 0;
  // Front to back; nothing when the system keeps no list.
  virtual std::optional<std::vector<Window>> windows() = 0;

  virtual std::variant<std::unique_ptr<Transaction>, Failure> beginConfiguration() = 0;
  // Puts the user's arrangement back as it was before this program's first change, removing the
  // virtual displays that are still there (no termination is called for them).
  virtual void restorePermanent() = 0;

  virtual bool virtualDisplaysAvailable() = 0;
  // The new display's id, online with the first mode; nothing when the system refused. When the
  // system ends the display on its own (another program took it away), `onTerminated` runs once
  // on `queue`; never for a display removed through removeVirtual() or restorePermanent().
  virtual std::optional<std::uint32_t> createVirtual(const VirtualDescriptor& descriptor,
                                                     QueueRef queue,
                                                     std::function<void()> onTerminated) = 0;
  virtual void removeVirtual(std::uint32_t display) = 0;
};

}  // namespace orva
