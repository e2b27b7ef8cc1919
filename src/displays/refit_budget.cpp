/*
 * Keeps the times of granted refits as a sliding window: with refits at 0, 10 and 20 s, an ask at
 * 59 s is refused, and one at 60 s passes because the first has dropped out.
 */
#include "displays/refit_budget.h"

#include <algorithm>
#include <utility>

namespace orva {

namespace {

using namespace std::chrono_literals;

constexpr Duration kWindow = 60s;
constexpr std::size_t kRefitsPerWindow = 3;

}  // namespace

RefitBudget::Verdict RefitBudget::decide(Uptime now, bool fittedScreenGone) {
  std::erase_if(asks, [&](Uptime asked) { return now - asked >= kWindow; });
  if (asks.size() < kRefitsPerWindow) {
    asks.push_back(now);
    return Verdict::refit;
  }
  if (fittedScreenGone) return Verdict::putBack;
  // The exchange returns the old flag, so the first refusal that gets here gives leave and later
  // ones leaveQuietly; a putBack returns earlier and does not set it.
  return std::exchange(spent, true) ? Verdict::leaveQuietly : Verdict::leave;
}

}  // namespace orva
