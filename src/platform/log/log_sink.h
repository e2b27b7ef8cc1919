#pragma once

#include <memory>

#include "platform/log/log_record.h"

namespace orva {

// Somewhere log records go. write() may be called from any thread, one record at a time.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
};

// The process-wide routing of log records: one output (the journal when the machine has one,
// else the log file) plus any sinks added for a while, such as a test's capture.
class LogRouting {
 public:
  static void write(const LogRecord& record);

  // Replaces the output; nullptr goes back to the default.
  static void setOutput(std::shared_ptr<LogSink> output);

  // Adds a sink until the returned handle is destroyed.
  class Attachment {
   public:
    explicit Attachment(std::shared_ptr<LogSink> sink);
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment();

   private:
    std::shared_ptr<LogSink> sink_;
  };
};

}  // namespace orva
