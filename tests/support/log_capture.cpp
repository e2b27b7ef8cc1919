#include "support/log_capture.h"

#include <algorithm>

namespace orva::test {

class LogCapture::Sink final : public LogSink {
 public:
  void write(const LogRecord& record) override {
    std::lock_guard lock(lock_);
    records_.push_back(record);
  }
  std::vector<LogRecord> records() const {
    std::lock_guard lock(lock_);
    return records_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<LogRecord> records_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), attachment_(sink_) {}

std::vector<LogRecord> LogCapture::records() const { return sink_->records(); }

std::vector<std::string> LogCapture::messages(LogCategory category) const {
  std::vector<std::string> result;
  for (const auto& record : sink_->records()) {
    if (record.category == category) result.push_back(record.message);
  }
  return result;
}

bool LogCapture::contains(LogCategory category, LogLevel level, const std::string& message) const {
  const auto all = sink_->records();
  return std::any_of(all.begin(), all.end(), [&](const LogRecord& record) {
    return record.category == category && record.level == level && record.message == message;
  });
}

}  // namespace orva::test
