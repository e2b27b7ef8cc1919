#include "platform/power/logind_inhibitor.h"

#include <fcntl.h>

namespace orva {

std::variant<int, BusCallError> takeLogindInhibitor(BusConnection& systemBus,
                                                    const LogindInhibitor& lock) {
  auto result =
      systemBus.call("org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "Inhibit", [&](sd_bus_message* call) {
                       return sd_bus_message_append(call, "ssss", lock.what, lock.who,
                                                    lock.why.c_str(), lock.mode);
                     });
  if (auto* failed = std::get_if<BusCallError>(&result)) return std::move(*failed);
  int lent = -1;
  const auto& reply = std::get<BusConnection::Reply>(result);
  // The reply owns the descriptor it carries: keep a copy of our own past it.
  const int owned =
      sd_bus_message_read(reply.get(), "h", &lent) >= 0 ? ::fcntl(lent, F_DUPFD_CLOEXEC, 3) : -1;
  if (owned < 0) {
    return BusCallError{BusCallError::Kind::refused, "Inhibit: the answer held no descriptor"};
  }
  return owned;
}

}  // namespace orva
