#include "menu/remote_access_parts.h"

#include <memory>

#include "menu/opening_question.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/network_path.h"
#include "platform/power/logind_power_events.h"
#include "platform/power/logind_sleep_delay.h"
#include "platform/power/system_power_management.h"
#include "platform/text/texts.h"
#include "remote/sleep_wake_notices.h"

namespace orva {

void addRemoteAccessParts(HostController::Services& services, const QueueRef& mainQueue,
                          const std::shared_ptr<BusWatcher>& sessionBus) {
  BusWatcher::Options busOptions;
  busOptions.bus = BusWatcher::Bus::system;
  busOptions.logCategory = LogCategory::power;
  auto systemBus = std::make_shared<BusWatcher>(
      SerialQueue::make("qba.remote-bus", SerialQueue::QoS::utility), busOptions);
  services.routerWorker = SerialQueue::make("qba.routers", SerialQueue::QoS::utility);
  // The power source is followed on the main queue, where the controller reads it.
  services.power = std::make_shared<SystemPowerManagement>(systemBus, sessionBus, mainQueue);
  services.sleepWake = std::make_shared<SleepWakeNotices>(
      std::make_shared<LogindPowerEvents>(
          systemBus, SerialQueue::make("qba.remote-power", SerialQueue::QoS::utility)),
      std::make_shared<LogindSleepDelay>(), mainQueue);
  services.confirmOpening = OpeningQuestion::asker(Texts::shared());
  // The kernel's network path, reported on the main queue where the controller compares it.
  services.watchPath = [mainQueue](net::NetworkPathWatch::Report report) {
    return net::NetworkPathWatch::start(mainQueue, std::move(report));
  };
}

}  // namespace orva
