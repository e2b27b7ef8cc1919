/*
 * Maps the way a change ended, and for a stopped one the reason of the stop, to the policy outcome
 * of a waiting session.
 */
#include "displays/screen_fit_change_end.h"

namespace orva {

std::optional<ScreenFitPolicy::Outcome> ScreenFitChangeEnd::outcome() const {
  using Outcome = ScreenFitPolicy::Outcome;
  using Stop = ScreenFitPolicy::Stop;
  switch (kind) {
    case Kind::stopped:
      switch (stop) {
        case Stop::ownerLeft:
        case Stop::released: return Outcome::ended(std::nullopt);
        case Stop::revoked:
        case Stop::sleep: return Outcome::ended(FitStatus::State::offByMac);
        case Stop::displayEnded: return Outcome::ended(FitStatus::State::failed);
      }
      break;
    case Kind::fitted:
    case Kind::restored: return Outcome::ended(FitStatus::State::offByMac);
    case Kind::failed: return Outcome::failed();
    case Kind::stale: return std::nullopt;
  }
  // Reached only when `kind` or `stop` holds a value that no case names; the switches have no
  // default, so a compiler can warn about an enumerator added without a case.
  return Outcome::failed();
}

}  // namespace orva
