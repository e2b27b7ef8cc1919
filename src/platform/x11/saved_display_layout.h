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
  // What a change of this program left a CRTC showing, by names.
  struct Shown {
    std::uint32_t crtc = 0;
    std::string modeName;  // empty: off
    std::vector<std::string> outputs;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  // A CRTC this program changed: as it was before the first change, and what the last change
  // left it showing. None for a record of an older version, which put back every CRTC.
  struct Change {
    Crtc before;
    std::optional<Shown> left;
    friend bool operator==(const Change&, const Change&) = default;
  };
  // What this program made or changed, to be taken away or undone again.
  struct Made {
    std::vector<std::string> modes;
    std::vector<std::string> monitors;
    std::vector<std::string> outputs;  // the ones that carry our mark
    std::vector<Change> crtcs{};
    std::vector<Monitor> movedMonitors{};  // other clients' monitors, as they were before
    friend bool operator==(const Made&, const Made&) = default;
  };
  using Transforms = std::vector<std::pair<std::uint32_t, RandrLayout::Transform>>;

  std::string server;  // the display name
  RandrState::Screen screen;
  std::vector<Crtc> crtcs;        // every CRTC, the ones that were off too
  std::string primary;            // the primary output's name; empty for none
  std::vector<Monitor> monitors;  // those other clients made
  Made made;

  // `transforms` holds each CRTC's transform, by id; a CRTC without one keeps the identity.
  static SavedDisplayLayout of(const std::string& server, const RandrState& state,
                               const Transforms& transforms);

  // Notes a change about to be made over `state`: what it makes, and what it leaves the CRTCs
  // and other clients' monitors it touches showing. Each keeps how it was before its first change.
  void note(const RandrState& state, const Transforms& transforms, const Made& more,
            const std::vector<Shown>& crtcs, const std::vector<std::string>& movedMonitors);
  static Shown shownBy(const RandrState& state, const RandrLayout::Crtc& crtc);

  // Something of what we made is still on the server: the layout is still ours to put back.
  bool madeIsPresent(const RandrState& state) const;

  // What undoes our changes over the server as it is now, by its ids, given each CRTC's transform
  // now, and leaves other clients' changes as they are: our outputs go off, a CRTC we changed goes
  // back unless another client switched it off or gave it another mode or other outputs since,
  // our monitors go, the other clients' monitors we moved go back, the primary output comes back
  // where it went with ours, and the screen takes its old size where every CRTC is back as it
  // was, else the size its CRTCs need.
  // Outputs and modes that are gone are left out.
  RandrLayout layoutFor(const RandrState& state, const Transforms& transforms) const;

  std::string json() const;
  // Nothing for text that is not such a record.
  static std::optional<SavedDisplayLayout> fromJson(std::string_view text);

  friend bool operator==(const SavedDisplayLayout&, const SavedDisplayLayout&) = default;
};

}  // namespace orva::x11
