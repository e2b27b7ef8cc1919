/*
 * Sends each log record to the systemd journal as separate fields, keeping no state between calls.
 * isAvailable() looks for the journal's socket and is what callers use to choose this sink.
 */
#include "platform/log/journal_sink.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <filesystem>
#include <string>

#include "platform/app_identity.h"

namespace orva {
namespace {

int priority(LogLevel level) {
  switch (level) {
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_NOTICE;
}

}  // namespace

bool JournalSink::isAvailable() {
  std::error_code error;
  return std::filesystem::exists("/run/systemd/journal/socket", error);
}

void JournalSink::write(const LogRecord& record) {
  // The %s fields need terminated strings, which a string_view does not promise.
  const std::string subsystem(kLogSubsystem);
  const std::string category(categoryName(record.category));
  // The message is an argument, not the format, so a percent sign in it stays text.
  sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%i", priority(record.level),
                  "SYSLOG_IDENTIFIER=orva-host", "ORVA_SUBSYSTEM=%s", subsystem.c_str(),
                  "ORVA_CATEGORY=%s", category.c_str(), nullptr);
}

}  // namespace orva
