/*
 * Formats each record with FileSink::format, so the terminal shows the file sink's line format,
 * and writes it unbuffered to standard error.
 */
#include "platform/log/terminal_sink.h"

#include <unistd.h>

#include "platform/log/file_sink.h"

namespace orva {

bool TerminalSink::isAvailable() { return ::isatty(STDERR_FILENO) == 1; }

void TerminalSink::write(const LogRecord& record) {
  const std::string line = FileSink::format(record);
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace orva
