#pragma once

#include <string>

#include "platform/x11/randr_state.h"

namespace orva::x11::test {

// RandR states as servers report them, built by hand for the tests of what is made of them.
struct RandrStateSamples {
  static constexpr std::uint32_t kFullHd = 0x5e;
  static constexpr std::uint32_t kPhone = 0x200;
  static constexpr std::uint32_t kPhoneHalf = 0x201;
  static constexpr std::uint32_t kCrtc0 = 63;
  static constexpr std::uint32_t kCrtc1 = 64;
  static constexpr std::uint32_t kCrtc2 = 65;
  static constexpr std::uint32_t kDummy0 = 0x4e;
  static constexpr std::uint32_t kDummy1 = 0x4f;
  static constexpr std::uint32_t kDummy2 = 0x50;

  static RandrState::Mode mode(std::uint32_t id, const std::string& name, std::uint32_t width,
                               std::uint32_t height) {
    return {id, name, cvtTiming(width, height, 60)};
  }

  // The dummy driver as it starts: DUMMY0 showing 1920×1080 as the primary, two spare outputs.
  static RandrState dummy() {
    RandrState state;
    state.screen = {1920, 1080, 508, 286};
    state.minWidth = 64;
    state.minHeight = 64;
    state.maxWidth = 5120;
    state.maxHeight = 3200;
    state.primaryOutput = kDummy0;
    state.modes = {mode(kFullHd, "1920x1080", 1920, 1080)};
    state.crtcs = {{kCrtc0, 0, 0, 1920, 1080, kFullHd, RandrState::kRotationNormal, {kDummy0}},
                   {kCrtc1, 0, 0, 0, 0, 0, RandrState::kRotationNormal, {}},
                   {kCrtc2, 0, 0, 0, 0, 0, RandrState::kRotationNormal, {}}};
    state.outputs = {{kDummy0, "DUMMY0", kCrtc0, {kCrtc0}, {kFullHd}, true, {}, {}, {}},
                     {kDummy1, "DUMMY1", 0, {kCrtc1}, {}, false, {}, {}, {}},
                     {kDummy2, "DUMMY2", 0, {kCrtc2}, {}, false, {}, {}, {}}};
    state.monitors = {{"DUMMY0", true, true, true, 0, 0, 1920, 1080, 508, 286, {kDummy0}}};
    return state;
  }

  // With our virtual display "ORVA" of 2342×1080 on DUMMY1, right of DUMMY0.
  static RandrState withVirtual() {
    RandrState state = dummy();
    state.screen = {4262, 1080, 1127, 286};
    state.modes.push_back(mode(kPhone, "ORVA 2342x1080", 2342, 1080));
    state.modes.push_back(mode(kPhoneHalf, "ORVA 1171x540", 1171, 540));
    state.crtcs[1] = {kCrtc1, 1920, 0, 2342, 1080, kPhone, RandrState::kRotationNormal, {kDummy1}};
    state.outputs[1].crtc = kCrtc1;
    state.outputs[1].modes = {kPhone, kPhoneHalf};
    state.outputs[1].mark = VirtualMark{0x5E29, 1, 1};
    state.monitors.push_back(
        {"ORVA", false, false, true, 1920, 0, 2342, 1080, 541, 249, {kDummy1}});
    return state;
  }

  // DUMMY0 mirroring "ORVA": both at the origin, one monitor of both outputs.
  static RandrState mirrored() {
    RandrState state = withVirtual();
    state.screen = {2342, 1080, 619, 286};
    state.crtcs[1].x = 0;
    state.monitors = {{"ORVA", true, false, true, 0, 0, 2342, 1080, 541, 249, {kDummy1, kDummy0}}};
    return state;
  }
};

}  // namespace orva::x11::test
