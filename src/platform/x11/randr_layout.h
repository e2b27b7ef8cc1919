#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/randr_state.h"

namespace orva::x11 {

// A layout of the screen to put in place, by RandR's ids: what the CRTCs named show and where,
// the screen's size, the client monitors and the primary output. What it does not name is left
// as it is.
struct RandrLayout {
  // How a CRTC maps its pixels onto the screen: a 3×3 matrix in 16.16 fixed point.
  struct Transform {
    std::array<std::int32_t, 9> matrix{};
    std::string filter;

    static Transform identity();
    // Shows a `from` area on a CRTC of `to` pixels, scaled to fit and centred.
    static Transform fitting(std::uint32_t fromWidth, std::uint32_t fromHeight,
                             std::uint32_t toWidth, std::uint32_t toHeight);
    bool isIdentity() const { return matrix == identity().matrix; }
    friend bool operator==(const Transform&, const Transform&) = default;
  };
  struct Crtc {
    std::uint32_t id = 0;
    std::uint32_t mode = 0;  // 0: off
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t rotation = RandrState::kRotationNormal;
    std::vector<std::uint32_t> outputs;
    std::optional<Transform> transform;  // none: keep the one it has
    friend bool operator==(const Crtc&, const Crtc&) = default;
  };
  struct Monitor {
    std::string name;
    bool primary = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mmWidth = 0;
    std::uint32_t mmHeight = 0;
    std::vector<std::uint32_t> outputs;
    friend bool operator==(const Monitor&, const Monitor&) = default;
  };

  RandrState::Screen screen;
  std::vector<Crtc> crtcs;
  std::vector<Monitor> monitors;  // each replaces the client monitor of its name
  std::vector<std::string> deletedMonitors;
  std::optional<std::uint32_t> primaryOutput;  // 0: none

  friend bool operator==(const RandrLayout&, const RandrLayout&) = default;
};

// What the CRTC shows now, as a layout names it; its transform is left as it is.
RandrLayout::Crtc settingOf(const RandrState::Crtc& crtc);

// The size a CRTC takes on the screen with that mode and rotation.
std::pair<std::uint32_t, std::uint32_t> crtcExtent(const RandrState::Mode& mode,
                                                   std::uint16_t rotation);

// The screen in millimetres at `width` × `height` pixels, keeping the resolution it has now.
RandrState::Screen screenOfSize(const RandrState::Screen& now, std::uint32_t width,
                                std::uint32_t height);

}  // namespace orva::x11
