/*
 * Gives the fixed words by which categories and levels appear in stored logs. The category words
 * also serve as values of a journal field, so changing one breaks searches for it.
 */
#include "platform/log/log_record.h"

namespace orva {

std::string_view categoryName(LogCategory category) {
  switch (category) {
    case LogCategory::app: return "app";
    case LogCategory::server: return "server";
    case LogCategory::session: return "session";
    case LogCategory::listener: return "listener";
    case LogCategory::pipeline: return "pipeline";
    case LogCategory::encoder: return "encoder";
    case LogCategory::audio: return "audio";
    case LogCategory::speaker: return "speaker";
    case LogCategory::screenfit: return "screenfit";
    case LogCategory::remote: return "remote";
    case LogCategory::punch: return "punch";
    case LogCategory::power: return "power";
    case LogCategory::install: return "install";
    case LogCategory::update: return "update";
  }
  // Reached only by a value outside the enum.
  return "app";
}

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "info";
    // The word differs from the enumerator: a notice is logged as "default".
    case LogLevel::notice: return "default";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "default";
}

}  // namespace orva
