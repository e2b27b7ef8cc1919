#pragma once

#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// What the menu-bar panel shows. The host core fills in these values; the panel reads them.
struct MacMenuState {
  // The sound line: whether the phone hears the computer's sound.
  enum class Sound { off, toPhone, unavailable };

  // The QR pairing link the panel shows.
  struct QR {
    std::string link;
    Date until;
    bool inUse = false;  // a phone is logging in with its ticket right now
    friend bool operator==(const QR&, const QR&) = default;
  };

  // A phone that has just paired.
  struct JustPaired {
    std::string name;
    bool outsideTurnedOn = false;  // pairing from outside switched access from outside on
    Date at;
    friend bool operator==(const JustPaired&, const JustPaired&) = default;
  };
};

}  // namespace orva
