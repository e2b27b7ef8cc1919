#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/log/log_store_reader.h"

namespace orva {

// Asks journalctl for this program's lines. What the tool prints goes out as it is, its errors
// included; a tool that cannot start or that fails adds a line that says so.
class JournalLogReader final : public LogStoreReader {
 public:
  // The lines of every copy of the program, or only those of the processes `processes` names.
  explicit JournalLogReader(std::vector<pid_t> processes = {});

  std::string read(Date since) override;

 private:
  std::vector<pid_t> processes_;
};

}  // namespace orva
