#include "remote/router_policy.h"

#include <algorithm>

namespace orva::RouterPolicy {

Verdict verdict(std::int64_t code) {
  return std::ranges::find(refusals, code) != refusals.end() ? Verdict::refusal : Verdict::retry;
}

}  // namespace orva::RouterPolicy
