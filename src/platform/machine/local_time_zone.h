#pragma once

#include <chrono>
#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// The machine's time zone as a problem report names it.
struct LocalTimeZone {
  // The zone's name in the time zone database ("Europe/Berlin", "Etc/UTC"); what TZ says when it
  // names no zone of the database; "?" when the zone has no name to be found.
  std::string identifier;
  // Local time minus UTC at the moment asked about.
  std::chrono::seconds offset{0};

  // The zone in force for this process (TZ, else /etc/localtime) at `date`.
  static LocalTimeZone at(Date date);
};

}  // namespace orva
