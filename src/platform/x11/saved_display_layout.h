#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/randr_layout.h"
#include "platform/x11/randr_state.h"

namespace orva::x11 {

// The user's screen layout as it was before this program's first change, with what the program
// made since, by names that outlive a connection: kept on disk so that the layout can be put back
// even after a crash.
struct SavedDisplayLayout {
  struct Crtc {
    std::uint32_t id = 0;
    std::uint32_t mode = 0;  // 0: off
    std::string modeName;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t rotation = RandrState::kRotationNormal;
    std::vector<std::string> outputs;
    RandrLayout::Transform transform = RandrLayout::Transform::identity();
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
    std::vector<std::string> outputs;
    friend bool operator==(const Monitor&, const Monitor&) = default;
  };
  // What this program made, to be taken away again.
  struct Made {
    std::vector<std::string> modes;
    std::vector<std::string> monitors;
    std::vector<std::string> outputs;  // the ones that carry our mark
    friend bool operator==(const Made&, const Made&) = default;
  };

  std::string server;  // the display name
  RandrState::Screen screen;
  std::vector<Crtc> crtcs;        // every CRTC, the ones that were off too
  std::string primary;            // the primary output's name; empty for none
  std::vector<Monitor> monitors;  // those other clients made
  Made made;

  // `transforms` holds each CRTC's transform, by id; a CRTC without one keeps the identity.
  static SavedDisplayLayout of(
      const std::string& server, const RandrState& state,
      const std::vector<std::pair<std::uint32_t, RandrLayout::Transform>>& transforms);

  // Something of what we made is still on the server: the layout is still ours to put back.
  bool madeIsPresent(const RandrState& state) const;

  // The layout to put in place, by the server's ids now, given each CRTC's transform now.
  // Outputs and modes that are gone are left out.
  RandrLayout layoutFor(
      const RandrState& state,
      const std::vector<std::pair<std::uint32_t, RandrLayout::Transform>>& transforms) const;

  std::string json() const;
  // Nothing for text that is not such a record.
  static std::optional<SavedDisplayLayout> fromJson(std::string_view text);

  friend bool operator==(const SavedDisplayLayout&, const SavedDisplayLayout&) = default;
};

}  // namespace orva::x11
