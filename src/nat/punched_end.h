#pragma once

#include <cstdint>
#include <string>

namespace orva {

// What a punch door learns when the connection it handed over ends or is refused.
struct PunchedEnd {
  std::int64_t seconds = 0;
  std::string why;  // "refused", "clean" or an error code text
  std::int64_t maxQueuedKB = 0;
  bool loggedIn = false;
  friend bool operator==(const PunchedEnd&, const PunchedEnd&) = default;
};

}  // namespace orva
