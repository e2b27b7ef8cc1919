// Making one virtual display for a monitor to fit, the serial numbers they carry and the plan's
// line in the log.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "displays/screen_fitter.h"
#include "displays/uncut_pause.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

constexpr int kOnlineLooks = 60;
constexpr auto kRestAfterOnline = std::chrono::milliseconds(800);
constexpr auto kNoNewDisplayAfterNeverOnline = std::chrono::seconds(30);
constexpr double kPointsPerInch = 110;
constexpr double kMillimetersPerInch = 25.4;
// When the desktop gives a monitor no name.
constexpr const char* kUnnamedDisplay = "디스플레이";

VirtualDisplay::Settings settingsFor(std::int64_t index, ScreenFit::Size size,
                                     const DisplayArranger::Original& original,
                                     std::uint32_t serial) {
  return {
      .name = index == 0 ? std::string("ORVA") : "ORVA " + std::to_string(index + 1),
      .widthPixels = static_cast<std::uint32_t>(size.width * original.scale),
      .heightPixels = static_cast<std::uint32_t>(size.height * original.scale),
      .refreshRate = 60,
      .hiDPI = original.scale >= 2,
      .widthMillimeters = static_cast<double>(size.width) * kMillimetersPerInch / kPointsPerInch,
      .heightMillimeters = static_cast<double>(size.height) * kMillimetersPerInch / kPointsPerInch,
      .productID = static_cast<std::uint32_t>(index + 1),
      .serial = serial,
  };
}

}  // namespace

Async<ScreenFitter::MadeVirtual> ScreenFitter::makeVirtual(std::uint32_t monitor,
                                                           std::int64_t index, std::int64_t count,
                                                           ScreenFit::Size size,
                                                           DisplayArranger::Original original,
                                                           std::uint32_t serial, std::int64_t fit) {
  const std::int64_t token = ++tokens_;
  setLastChange(queue_->clock().uptime());
  const auto settings = settingsFor(index, size, original, serial);
  struct Created {
    std::shared_ptr<Holder> holder;
    std::uint32_t id = 0;
    std::string name;
  };
  // Made where the configuration is changed; its end reaches the fitter from there.
  auto create = [self = shared_from_this(), settings, monitor, ended = whenEnded(fit, token)] {
    Created created{.holder = nullptr, .id = 0, .name = self->screenName(monitor)};
    auto display =
        VirtualDisplay::make(self->displays_, settings, self->displayQueue_, std::move(ended));
    if (display && display->displayID() != 0) {
      created.id = display->displayID();
      created.holder = std::make_shared<Holder>();
      created.holder->value = std::move(display);
    }
    return created;
  };
  const Created created = co_await onQueue(displayQueue_, std::move(create));
  lastStep_ = queue_->clock().uptime();

  if (!created.holder) {
    released_.insert(token);
    kLog.error("virtual display {}/{} refused {} for display {}: that monitor stays as it is",
               index + 1, count, size.description(), monitor);
    co_return MadeVirtual::refused;
  }
  slots_.push_back({.physicalID = monitor,
                    .original = original,
                    .size = size,
                    .physicalName = created.name.empty() ? kUnnamedDisplay : created.name,
                    .virtualID = created.id,
                    .holder = created.holder,
                    .token = token});
  const Uptime start = queue_->clock().uptime();
  auto waitForIt = [arranger = arranger_, id = created.id,
                    queue = queue_](std::function<void(bool)> done) {
    arranger.waitUntilOnline(id, kOnlineLooks, queue, std::move(done));
  };
  const bool online = co_await untilCalled<bool>(std::move(waitForIt));
  if (!online) {
    kLog.error("virtual display never came online: no new one for 30 s");
    trouble_.coolUntil =
        std::max(trouble_.coolUntil, queue_->clock().uptime() + kNoNewDisplayAfterNeverOnline);
    co_return MadeVirtual::neverOnline;
  }
  kLog.notice("virtual display {}/{} online after {} ms: {} for {} at {} (p{} s{})", index + 1,
              count, millisecondsSince(start), created.id, monitor, arranger_.frames({created.id}),
              settings.productID, settings.serial);
  co_await after(kRestAfterOnline);
  co_return MadeVirtual::made;
}

std::vector<std::uint32_t> ScreenFitter::freeSerials(std::int64_t count) const {
  if (count <= 0) return {};
  std::set<std::uint32_t> held;
  for (const auto& slot : slots_) held.insert(slot.virtualID);
  // Our displays still listed though no slot holds them (going away, or left by an earlier run)
  // keep their serials.
  std::set<std::uint32_t> taken;
  for (const auto& screen : arranger_.screens()) {
    if (screen.vendor == VirtualDisplay::vendorID() && !held.contains(screen.id)) {
      taken.insert(screen.serial);
    }
  }
  std::vector<std::uint32_t> serials;
  for (std::uint32_t n = 1; static_cast<std::int64_t>(serials.size()) < count; ++n) {
    if (!taken.contains(n)) serials.push_back(n);
  }
  return serials;
}

std::string ScreenFitter::describe(
    const ScreenFitPlan& plan, const std::map<std::uint32_t, DisplayArranger::Original>& originals,
    ScreenFit::Size device) const {
  std::uint32_t main = mainDisplay();
  for (const auto& slot : slots_) {
    if (slot.virtualID == main) main = slot.physicalID;
  }
  std::map<std::uint32_t, ScreenFit::Size> targets;
  if (plan.key) {
    for (const auto& target : plan.key->targets) targets[target.display] = target.size;
  }
  std::vector<std::string> entries;
  for (const auto id : plan.order) {
    const auto original = originals.find(id);
    const auto target = targets.find(id);
    entries.push_back(
        fmt::format("{}{}({}@{})\u2192{}", id, id == main ? "*" : "",
                    original != originals.end() ? original->second.points.description() : "?",
                    original != originals.end() ? original->second.scale : 0,
                    target != targets.end() ? target->second.description() : "?"));
  }
  std::vector<std::string> skipped;
  for (const auto& [id, why] : plan.skipped) {
    skipped.push_back(std::to_string(id) + " " + std::string(ScreenFitPlan::text(why)));
  }
  std::vector<std::string> vendors;
  for (const auto& screen : arranger_.screens()) {
    vendors.push_back(fmt::format("{}:{:X}", screen.id, screen.vendor));
  }
  std::string text =
      "device " + device.description() + " \u00B7 " + std::to_string(plan.basis.size()) +
      " screens \u00B7 " + fmt::format("{}", fmt::join(entries, " \u00B7 ")) + " \u00B7 skipped " +
      (skipped.empty() ? std::string("none") : fmt::format("{}", fmt::join(skipped, ", ")));
  if (!plan.leftovers.empty()) {
    text += " \u00B7 left out " + fmt::format("{}", fmt::join(plan.leftovers, ","));
  }
  return text + " \u00B7 vendors " + fmt::format("{}", fmt::join(vendors, " "));
}

std::string ScreenFitter::screenName(std::uint32_t display) const {
  const auto found = displayNow(display);
  return found ? found->name : std::string();
}

std::uint32_t ScreenFitter::mainDisplay() const {
  const auto layout = displays_->layout();
  return layout ? layout->mainID : 0;
}

std::optional<DisplayServices::Display> ScreenFitter::displayNow(std::uint32_t display) const {
  const auto layout = displays_->layout();
  if (!layout) return std::nullopt;
  const auto* found = layout->find(display);
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace orva
