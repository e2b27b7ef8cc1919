#pragma once

#include <string>
#include <variant>

#include "platform/power/bus_connection.h"

namespace orva {

// One inhibitor lock, as systemd-logind's Inhibit takes it.
struct LogindInhibitor {
  const char* what;  // what it holds off: "idle", "sleep", "shutdown"...
  const char* who;   // the program, as logind lists it
  std::string why;   // shown to the user by the system's tools
  const char* mode;  // "block", or "delay": the system waits for us, up to its own limit
};

// Asks logind on `systemBus` for the lock, within the connection's bound. The lock lasts until
// the returned descriptor is closed; it is ours alone, never inherited by a program we start.
std::variant<int, BusCallError> takeLogindInhibitor(BusConnection& systemBus,
                                                    const LogindInhibitor& lock);

}  // namespace orva
