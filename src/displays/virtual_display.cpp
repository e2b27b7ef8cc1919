#include "displays/virtual_display.h"

#include <utility>

namespace orva {

bool VirtualDisplay::isAvailable(DisplayServices& services) {
  return services.virtualDisplaysAvailable();
}

DisplayServices::VirtualDescriptor VirtualDisplay::descriptorOf(const Settings& settings) {
  DisplayServices::VirtualDescriptor descriptor;
  descriptor.name = settings.name;
  descriptor.maxPixelsWide = settings.widthPixels;
  descriptor.maxPixelsHigh = settings.heightPixels;
  descriptor.widthMillimeters = settings.widthMillimeters;
  descriptor.heightMillimeters = settings.heightMillimeters;
  descriptor.serial = settings.serial;
  descriptor.productID = settings.productID;
  descriptor.vendorID = kVendorID;
  descriptor.hiDPI = settings.hiDPI;
  descriptor.modes.push_back({settings.widthPixels, settings.heightPixels, settings.refreshRate});
  if (settings.hiDPI) {
    descriptor.modes.push_back(
        {settings.widthPixels / 2, settings.heightPixels / 2, settings.refreshRate});
  }
  return descriptor;
}

std::optional<VirtualDisplay> VirtualDisplay::make(std::shared_ptr<DisplayServices> services,
                                                   const Settings& settings, QueueRef queue,
                                                   std::function<void()> onTerminated) {
  if (settings.widthPixels == 0 || settings.heightPixels == 0) return std::nullopt;
  if (!services || !isAvailable(*services)) return std::nullopt;
  auto held = std::make_shared<std::atomic<bool>>(true);
  std::function<void()> ended;
  if (onTerminated) {
    ended = [held, onTerminated = std::move(onTerminated)] {
      if (held->load()) onTerminated();
    };
  }
  const auto id =
      services->createVirtual(descriptorOf(settings), std::move(queue), std::move(ended));
  if (!id || *id == 0) {
    if (id) services->removeVirtual(*id);
    return std::nullopt;
  }
  return VirtualDisplay(std::move(services), *id, std::move(held));
}

VirtualDisplay::VirtualDisplay(std::shared_ptr<DisplayServices> services, std::uint32_t displayID,
                               std::shared_ptr<std::atomic<bool>> held)
    : services_(std::move(services)), displayID_(displayID), held_(std::move(held)) {}

VirtualDisplay::VirtualDisplay(VirtualDisplay&& other) noexcept
    : services_(std::move(other.services_)),
      displayID_(std::exchange(other.displayID_, 0)),
      held_(std::move(other.held_)) {}

VirtualDisplay& VirtualDisplay::operator=(VirtualDisplay&& other) noexcept {
  if (this != &other) {
    release();
    services_ = std::move(other.services_);
    displayID_ = std::exchange(other.displayID_, 0);
    held_ = std::move(other.held_);
  }
  return *this;
}

VirtualDisplay::~VirtualDisplay() { release(); }

void VirtualDisplay::release() {
  if (held_) held_->store(false);
  if (services_ && displayID_ != 0) services_->removeVirtual(displayID_);
  displayID_ = 0;
  services_.reset();
  held_.reset();
}

}  // namespace orva
