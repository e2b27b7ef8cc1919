#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "values/screen_fit_size.h"

namespace orva {

struct ScreenFitPolicy {
  // What a fit is made of: the monitors to fit, each with the size of the virtual display made for
  // it. Two fits are the same fit exactly when their keys are equal.
  struct Key {
    struct Target {
      std::uint32_t display = 0;
      ScreenFit::Size size;
      friend bool operator==(const Target&, const Target&) = default;
    };

    Key() = default;
    // Targets come in any order and are kept in ascending display id (stably), so keys built from
    // the same monitors compare equal however they were gathered.
    explicit Key(std::vector<Target> targets);

    // The size of `display`'s target; the first target's size when the display is absent or not a
    // target, and 0×0 when there are no targets.
    ScreenFit::Size size(std::optional<std::uint32_t> display) const;

    std::vector<Target> targets;

    friend bool operator==(const Key&, const Key&) = default;
  };
};

}  // namespace orva
