#include "displays/screen_fit_virtual_maker.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "displays/virtual_display.h"

namespace orva {

const Logger ScreenFitVirtualMaker::kLog(LogCategory::screenfit);

namespace {

constexpr int kOnlineLooks = 60;
constexpr auto kRestAfterOnline = std::chrono::milliseconds(800);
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

ScreenFitVirtualMaker::ScreenFitVirtualMaker(const ScreenFitDisplays& displays,
                                             ScreenFitDelegate& delegate, ScreenFitPutBack& putBack)
    : displays_(displays), delegate_(delegate), putBack_(putBack) {}

Async<std::optional<ScreenFitChangeEnd>> ScreenFitVirtualMaker::makeAll(
    ScreenFitState& state, const ScreenFitMaking& making) {
  std::vector<std::uint32_t> targets;
  for (const auto id : making.plan.order) {
    if (making.sizes.contains(id) && making.originals.contains(id)) targets.push_back(id);
  }
  const auto count = static_cast<std::int64_t>(targets.size());
  // The screens are read only when there is a display to make.
  const auto serials =
      count > 0 ? state.freeSerials(count, displays_.screens()) : std::vector<std::uint32_t>{};
  for (std::int64_t index = 0; index < count; ++index) {
    if (index > 0) {
      co_await putBack_.spaced(state);
      if (!state.policy.proceed(false)) {
        co_await putBack_.removeAll(state);
        co_return putBack_.cleared(state, "between virtual displays: removed again");
      }
    }
    const auto monitor = targets[static_cast<std::size_t>(index)];
    const auto made = co_await makeVirtual(state, monitor, index, count, making.sizes.at(monitor),
                                           making.originals.at(monitor),
                                           serials[static_cast<std::size_t>(index)], making.serial);
    if (made == MadeVirtual::neverOnline) {
      co_await putBack_.removeAll(state);
      co_return state.failed();
    }
  }
  if (state.slots.empty()) co_return state.failed();
  co_return std::nullopt;
}

Async<ScreenFitVirtualMaker::MadeVirtual> ScreenFitVirtualMaker::makeVirtual(
    ScreenFitState& state, std::uint32_t monitor, std::int64_t index, std::int64_t count,
    ScreenFit::Size size, DisplayArranger::Original original, std::uint32_t serial,
    std::int64_t fit) {
  const std::int64_t token = ++state.tokens;
  delegate_.configurationChanged(displays_.now());
  const auto settings = settingsFor(index, size, original, serial);
  struct Created {
    std::shared_ptr<ScreenFitState::Holder> holder;
    std::uint32_t id = 0;
    std::string name;
  };
  // Made where the configuration is changed; its end reaches the fitter from there.
  auto create = [displays = displays_, settings, monitor, ended = delegate_.whenEnded(fit, token)] {
    Created created{.holder = nullptr, .id = 0, .name = displays.screenName(monitor)};
    auto display = VirtualDisplay::make(displays.services(), settings, displays.displayQueue(),
                                        std::move(ended));
    if (display && display->displayID() != 0) {
      created.id = display->displayID();
      created.holder = std::make_shared<ScreenFitState::Holder>();
      created.holder->value = std::move(display);
    }
    return created;
  };
  const Created created = co_await onQueue(displays_.displayQueue(), std::move(create));
  state.lastStep = displays_.now();

  if (!created.holder) {
    state.released.insert(token);
    kLog.error("virtual display {}/{} refused {} for display {}: that monitor stays as it is",
               index + 1, count, size.description(), monitor);
    co_return MadeVirtual::refused;
  }
  state.slots.push_back({.physicalID = monitor,
                         .original = original,
                         .size = size,
                         .physicalName = created.name.empty() ? kUnnamedDisplay : created.name,
                         .virtualID = created.id,
                         .holder = created.holder,
                         .token = token});
  const Uptime start = displays_.now();
  auto waitForIt = [arranger = displays_.arranger(), id = created.id,
                    queue = displays_.queue()](std::function<void(bool)> done) {
    arranger.waitUntilOnline(id, kOnlineLooks, queue, std::move(done));
  };
  const bool online = co_await untilCalled<bool>(std::move(waitForIt));
  if (!online) {
    kLog.error("virtual display never came online: no new one for 30 s");
    state.trouble.neverCameOnline(displays_.now());
    co_return MadeVirtual::neverOnline;
  }
  kLog.notice("virtual display {}/{} online after {} ms: {} for {} at {} (p{} s{})", index + 1,
              count, displays_.millisecondsSince(start), created.id, monitor,
              displays_.arranger().frames({created.id}), settings.productID, settings.serial);
  co_await after(kRestAfterOnline);
  co_return MadeVirtual::made;
}

}  // namespace orva
