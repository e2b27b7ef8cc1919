#include "media/momentum_curve.h"

#include <algorithm>
#include <cmath>

namespace orva {

std::optional<MomentumCurve> MomentumCurve::forVelocity(double vx, double vy) {
  const double speed = std::hypot(vx, vy);
  if (!std::isfinite(speed) || !(speed > 1)) return std::nullopt;
  const double duration = (std::pow(speed, k) - 1) / c;
  if (!(duration > 0)) return std::nullopt;
  return MomentumCurve{speed, {vx / speed, vy / speed}, duration};
}

double MomentumCurve::speed(double t) const {
  const double base = std::pow(speed0, k) - c * t;
  return base > 0 ? std::pow(base, inverseK) : 0;
}

double MomentumCurve::distance(double t) const {
  return (std::pow(speed0, distanceExponent) - std::pow(speed(t), distanceExponent)) /
         distanceDivisor;
}

MomentumCurve::Vector MomentumCurve::displacement(double from, double to) const {
  if (duration <= 0) return {};
  const auto clamp = [this](double t) { return std::clamp(t, 0.0, duration); };
  const double covered = distance(clamp(to)) - distance(clamp(from));
  return {direction.x * covered, direction.y * covered};
}

}  // namespace orva
