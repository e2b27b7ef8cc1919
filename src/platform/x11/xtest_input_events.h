#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/x11/input_events.h"

namespace orva::x11 {

// Synthetic input through the XTEST extension on a connection of its own, opened on first use
// and opened again after it broke. One phone's input goes through one object, from one thread.
class XTestInputEvents final : public InputEvents {
 public:
  // Clients read the keyboard map again when told it changed, and the server reads synthetic
  // keys from its input queue a little later: the time given to each before the map changes on.
  static constexpr std::chrono::milliseconds kRemapSettle{20};
  // The double-click interval of GTK and Qt, for desktops that publish none.
  static constexpr std::chrono::milliseconds kDefaultDoubleClickInterval{400};

  // An empty name means the DISPLAY of the environment.
  explicit XTestInputEvents(std::string displayName = {},
                            std::chrono::milliseconds remapSettle = kRemapSettle);
  ~XTestInputEvents() override;
  XTestInputEvents(const XTestInputEvents&) = delete;
  XTestInputEvents& operator=(const XTestInputEvents&) = delete;

  std::optional<ScreenRect> screenBounds() override;
  std::optional<ScreenPoint> pointer() override;
  std::chrono::milliseconds doubleClickInterval() override;
  bool moveTo(ScreenPoint point) override;
  bool button(int button, bool down) override;
  bool scroll(const PixelScroll& scroll) override;
  std::optional<KeyPosition> findKey(std::uint32_t keysym) override;
  bool key(std::uint8_t keycode, bool down) override;
  std::vector<std::uint8_t> lendKeys(std::span<const std::uint32_t> keysyms) override;
  void awaitServer() override;
  void askCaughtUp() override;
  bool caughtUp() override;
  std::chrono::milliseconds remapSettle() const override;
  void finishTyping() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::x11
