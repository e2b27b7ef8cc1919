/*
 * Stamps each message with the current time and its category, then passes it to LogRouting.
 */
#include "platform/log/logger.h"

#include <chrono>

#include "platform/log/log_sink.h"

namespace orva {

void Logger::write(LogLevel level, std::string message) const {
  LogRouting::write(
      LogRecord{std::chrono::system_clock::now(), category_, level, std::move(message)});
}

}  // namespace orva
