#pragma once

#include <optional>

namespace orva {

// How a fling glides on: the speed falls from the finger's speed as a power curve, like a
// trackpad's inertia, until it is down to 1 pixel per second.
struct MomentumCurve {
  struct Vector {
    double x = 0;
    double y = 0;
    friend bool operator==(const Vector&, const Vector&) = default;
  };

  // The curve's shape: v(t) = (speed0^k − c·t)^(1/k), and the distance D(t) covered by time t is
  // (speed0^(1+k) − v(t)^(1+k)) / 39.
  static constexpr double k = 1.0 - 0.7;
  static constexpr double c = 30.0 * k;
  static constexpr double inverseK = 1.0 / k;
  static constexpr double distanceExponent = 1.0 + k;
  static constexpr double distanceDivisor = 39.0;

  double speed0 = 0;    // pixels per second, the length of the fling's velocity
  Vector direction;     // the velocity divided by speed0
  double duration = 0;  // seconds until the speed is down to 1

  // The curve of a fling, or nothing for one too slow (1 pixel per second or less) or not a
  // number.
  static std::optional<MomentumCurve> forVelocity(double vx, double vy);

  // The speed `t` seconds into the glide; 0 once the curve has run out.
  double speed(double t) const;
  // The pixels covered by `t` seconds into the glide.
  double distance(double t) const;
  // What to scroll between two times of the glide; times outside it count as its ends.
  Vector displacement(double from, double to) const;
};

}  // namespace orva
