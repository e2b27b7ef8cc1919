#pragma once

#include <fmt/format.h>

#include <string>

#include "platform/log/log_record.h"

namespace orva {

// Writes short English lower-case sentences under one category, with their values filled in:
//   Logger log(LogCategory::listener);
//   log.notice("listener ready on port {}", port);
// Secrets never go into a log line.
class Logger {
 public:
  explicit constexpr Logger(LogCategory category) : category_(category) {}

  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void notice(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::notice, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::fault, fmt::format(format, std::forward<Args>(args)...));
  }

  void write(LogLevel level, std::string message) const;
  LogCategory category() const { return category_; }

 private:
  LogCategory category_;
};

}  // namespace orva
