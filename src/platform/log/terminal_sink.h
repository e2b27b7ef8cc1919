#pragma once

#include "platform/log/log_sink.h"

namespace orva {

// Echoes records to standard error, for a host started from a terminal.
class TerminalSink final : public LogSink {
 public:
  static bool isAvailable();
  void write(const LogRecord& record) override;
};

}  // namespace orva
