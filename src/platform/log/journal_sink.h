#pragma once

#include "platform/log/log_sink.h"

namespace orva {

// Writes to the systemd journal, with the subsystem and category as fields of their own so that
// `journalctl ORVA_CATEGORY=server` finds one area.
class JournalSink final : public LogSink {
 public:
  // True when this machine has a journal to write to.
  static bool isAvailable();
  void write(const LogRecord& record) override;
};

}  // namespace orva
