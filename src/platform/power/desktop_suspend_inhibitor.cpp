#include "platform/power/desktop_suspend_inhibitor.h"

#include <systemd/sd-bus.h>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "platform/bus/bus_watcher.h"
#include "platform/log/logger.h"

namespace orva {
namespace {

const Logger kLog(LogCategory::power);

// The flag each service knows for "suspending": the portal's and the GNOME session manager's
// share the value. Their "idle" flag (8) would also keep the display lit.
constexpr std::uint32_t kSuspendFlag = 4;

enum class Service { portal, gnomeSession, powerManagement };
constexpr std::array kServicesInOrder = {Service::portal, Service::gnomeSession,
                                         Service::powerManagement};

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kGnomeSessionName = "org.gnome.SessionManager";
constexpr const char* kGnomeSessionPath = "/org/gnome/SessionManager";
constexpr const char* kPowerManagementName = "org.freedesktop.PowerManagement";
constexpr const char* kPowerManagementPath = "/org/freedesktop/PowerManagement/Inhibit";
constexpr const char* kPowerManagementInterface = "org.freedesktop.PowerManagement.Inhibit";

const char* nameOf(Service service) {
  switch (service) {
    case Service::portal: return "the desktop portal";
    case Service::gnomeSession: return "the GNOME session manager";
    case Service::powerManagement: return "org.freedesktop.PowerManagement";
  }
  return "?";
}

BusWatcher::Call inhibitCall(Service service, const std::string& reason) {
  using App = DesktopSuspendInhibitor;
  switch (service) {
    case Service::portal:
      return {kPortalName, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit",
              "Inhibit", [reason](sd_bus_message* call) {
                // No window of ours to attach the question to.
                return sd_bus_message_append(call, "sua{sv}", "", kSuspendFlag, 1, "reason", "s",
                                             reason.c_str());
              }};
    case Service::gnomeSession:
      return {kGnomeSessionName, kGnomeSessionPath, kGnomeSessionName, "Inhibit",
              [reason](sd_bus_message* call) {
                return sd_bus_message_append(call, "susu", App::kApplicationName, 0u,
                                             reason.c_str(), kSuspendFlag);
              }};
    case Service::powerManagement:
      return {kPowerManagementName, kPowerManagementPath, kPowerManagementInterface, "Inhibit",
              [reason](sd_bus_message* call) {
                return sd_bus_message_append(call, "ss", App::kApplicationName, reason.c_str());
              }};
  }
  return {};
}

// What gives an inhibition back: the portal's request object, or the cookie the others hand out.
using Token = std::variant<std::string, std::uint32_t>;

std::optional<Token> tokenIn(Service service, const BusMessage& answer) {
  if (answer.arguments.size() != 1) return std::nullopt;
  const BusValue& value = answer.arguments.front();
  if (service == Service::portal) {
    const auto* handle = value.as<std::string>();
    if (value.type() != 'o' || handle == nullptr) return std::nullopt;
    return Token(*handle);
  }
  const auto* cookie = value.as<std::uint32_t>();
  return cookie ? std::optional<Token>(*cookie) : std::nullopt;
}

BusWatcher::Call releaseCall(Service service, const Token& token) {
  if (service == Service::portal) {
    return {
        kPortalName, std::get<std::string>(token), "org.freedesktop.portal.Request", "Close", {}};
  }
  const std::uint32_t cookie = std::get<std::uint32_t>(token);
  const auto withCookie = [cookie](sd_bus_message* call) {
    return sd_bus_message_append(call, "u", cookie);
  };
  if (service == Service::gnomeSession) {
    return {kGnomeSessionName, kGnomeSessionPath, kGnomeSessionName, "Uninhibit", withCookie};
  }
  return {kPowerManagementName, kPowerManagementPath, kPowerManagementInterface, "UnInhibit",
          withCookie};
}

}  // namespace

// The holds and their inhibitions, on the owner's queue. Each answer keeps them alive until it
// has come, so that an inhibition granted after the owner is gone is still given back.
class DesktopSuspendInhibitor::Holds : public std::enable_shared_from_this<Holds> {
 public:
  Holds(std::shared_ptr<BusWatcher> sessionBus, QueueRef queue)
      : sessionBus_(std::move(sessionBus)), queue_(std::move(queue)) {}

  void take(std::uint32_t hold, const std::string& reason) {
    held_[hold] = std::nullopt;
    ask(hold, reason, 0, {});
  }

  void giveBack(std::uint32_t hold) {
    const auto found = held_.find(hold);
    if (found == held_.end()) return;
    if (found->second) release(*found->second);
    // One still being asked for is given back when its answer comes and finds it gone.
    held_.erase(found);
  }

  void giveBackAll() {
    for (const auto& [hold, inhibition] : held_) {
      if (inhibition) release(*inhibition);
    }
    held_.clear();
  }

 private:
  struct Inhibition {
    Service service;
    Token token;
  };

  void ask(std::uint32_t hold, const std::string& reason, std::size_t next, std::string failures) {
    const Service service = kServicesInOrder[next];
    sessionBus_->call(inhibitCall(service, reason), queue_,
                      [self = shared_from_this(), hold, reason, next,
                       failures = std::move(failures)](BusWatcher::CallResult result) mutable {
                        self->answered(hold, reason, next, std::move(failures), std::move(result));
                      });
  }

  void answered(std::uint32_t hold, const std::string& reason, std::size_t asked,
                std::string failures, BusWatcher::CallResult result) {
    const Service service = kServicesInOrder[asked];
    std::optional<Token> token;
    if (const auto* answer = std::get_if<BusMessage>(&result)) {
      token = tokenIn(service, *answer);
      if (!token) failures += std::string(nameOf(service)) + ": an answer without a token; ";
    } else {
      const auto& failed = std::get<BusCallError>(result);
      realFailure_ = realFailure_ || !failed.nobodyToAsk();
      failures += std::string(nameOf(service)) + ": " + failed.summary() + "; ";
    }
    if (token) {
      granted(hold, {service, std::move(*token)});
    } else if (asked + 1 < kServicesInOrder.size() && held_.contains(hold)) {
      ask(hold, reason, asked + 1, std::move(failures));
    } else if (held_.contains(hold)) {
      noneHoldsOff(failures);
    }
  }

  void granted(std::uint32_t hold, Inhibition inhibition) {
    const auto found = held_.find(hold);
    if (found == held_.end()) {
      release(inhibition);
      return;
    }
    kLog.info("desktop suspend held off by {} (hold {})", nameOf(inhibition.service), hold);
    found->second = std::move(inhibition);
  }

  void release(const Inhibition& inhibition) {
    sessionBus_->call(releaseCall(inhibition.service, inhibition.token), queue_,
                      [service = inhibition.service](BusWatcher::CallResult result) {
                        if (const auto* failed = std::get_if<BusCallError>(&result)) {
                          kLog.error("desktop suspend: {} kept an inhibition: {}", nameOf(service),
                                     failed->summary());
                        }
                      });
  }

  // A desktop without any of the services is common (a plain window manager): said once.
  void noneHoldsOff(const std::string& failures) {
    if (std::exchange(loggedNone_, true)) return;
    constexpr const char* kLine = "no desktop service holds off its suspend ({}), logind's alone";
    if (realFailure_) {
      kLog.error(kLine, failures);
    } else {
      kLog.notice(kLine, failures);
    }
  }

  std::shared_ptr<BusWatcher> sessionBus_;
  QueueRef queue_;
  // Each hold's inhibition; nothing while it is being asked for.
  std::map<std::uint32_t, std::optional<Inhibition>> held_;
  bool realFailure_ = false;
  bool loggedNone_ = false;
};

DesktopSuspendInhibitor::DesktopSuspendInhibitor(std::shared_ptr<BusWatcher> sessionBus,
                                                 QueueRef queue)
    : holds_(std::make_shared<Holds>(std::move(sessionBus), std::move(queue))) {}

DesktopSuspendInhibitor::~DesktopSuspendInhibitor() { holds_->giveBackAll(); }

void DesktopSuspendInhibitor::take(std::uint32_t hold, const std::string& reason) {
  holds_->take(hold, reason);
}

void DesktopSuspendInhibitor::giveBack(std::uint32_t hold) { holds_->giveBack(hold); }

}  // namespace orva
