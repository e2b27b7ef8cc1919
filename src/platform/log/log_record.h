#pragma once

#include <string>
#include <string_view>

#include "platform/dispatch/clock.h"

namespace orva {

// The areas of the program, each with a logger of its own.
enum class LogCategory {
  app,
  server,
  session,
  listener,
  pipeline,
  encoder,
  audio,
  speaker,
  screenfit,
  remote,
  punch,
  power,
  install,
  update,
};

enum class LogLevel {
  info,    // detail worth keeping while looking into a problem
  notice,  // the default level: what happened
  error,   // something failed
  fault,   // the program itself is wrong
};

std::string_view categoryName(LogCategory category);
std::string_view levelName(LogLevel level);

struct LogRecord {
  Date time;
  LogCategory category;
  LogLevel level;
  std::string message;
};

}  // namespace orva
