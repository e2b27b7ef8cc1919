#pragma once

#include "platform/log/log_store_reader.h"

namespace orva {

// Asks journalctl for this program's lines. What the tool prints goes out as it is, its errors
// included; a tool that cannot start or that fails adds a line that says so.
class JournalLogReader final : public LogStoreReader {
 public:
  std::string read(Date since) override;
};

}  // namespace orva
