#include "protocol/qr_window.h"

#include <utility>

#include "protocol/pair_link.h"
#include "protocol/qba_security.h"

namespace orva {

QRWindow::Opened QRWindow::open(Bytes key, ContinuousTime now) {
  const std::uint64_t generation = ++generations_;
  const ContinuousTime until = now + kLifetime;
  const bool replaced = open_.has_value() && now < open_->until;
  auto id = PairLink::ticketID(key);

  recentIDs_.push_back(id);
  if (recentIDs_.size() > kRecentIDs) {
    recentIDs_.erase(recentIDs_.begin(),
                     recentIDs_.end() - static_cast<std::ptrdiff_t>(kRecentIDs));
  }
  open_ = Open{.generation = generation,
               .key = std::move(key),
               .id = std::move(id),
               .until = until,
               .lent = false};
  return {.generation = generation, .until = until, .replaced = replaced};
}

std::optional<QRWindow::Taken> QRWindow::take(std::string_view id, ContinuousTime now) {
  if (!open_) return std::nullopt;
  // The id is compared last, and only for a window that could be lent.
  if (open_->lent || now >= open_->until || !sameID(open_->id, id)) return std::nullopt;
  open_->lent = true;
  return Taken{.generation = open_->generation};
}

bool QRWindow::giveBack(const Taken& taken, ContinuousTime now) {
  if (!open_ || open_->generation != taken.generation || !open_->lent) return false;
  open_->lent = false;
  return now < open_->until;
}

bool QRWindow::names(std::string_view id) const {
  // Every entry is compared, so the time does not tell which one matched.
  bool matched = false;
  for (const auto& recent : recentIDs_) matched = sameID(recent, id) || matched;
  return matched;
}

bool QRWindow::sameID(std::string_view a, std::string_view b) {
  return QBASecurity::constantTimeEqual(viewOf(a), viewOf(b));
}

}  // namespace orva
