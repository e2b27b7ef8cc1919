#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// Reads back what the logger stored, for a person looking into a problem. Blocks the calling
// thread while it reads: call it away from the main queue.
class LogStoreReader {
 public:
  virtual ~LogStoreReader() = default;

  // The lines logged since `since`, oldest first, as bytes that are meant to be UTF-8. A store
  // that cannot be read gives lines that say why instead.
  virtual std::string read(Date since) = 0;

  // The store the logger writes on this machine: the journal when there is one, else the log
  // file under the state folder.
  static std::unique_ptr<LogStoreReader> forThisMachine();
};

}  // namespace orva
