#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log_sink.h"

namespace orva::test {

// Collects every log record written while it lives, from any thread.
class LogCapture {
 public:
  LogCapture();

  std::vector<LogRecord> records() const;
  // The messages of one category, in the order they were written.
  std::vector<std::string> messages(LogCategory category) const;
  bool contains(LogCategory category, LogLevel level, const std::string& message) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  LogRouting::Attachment attachment_;
};

}  // namespace orva::test
