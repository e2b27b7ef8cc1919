#include "platform/log/log_store_reader.h"

#include "platform/log/file_sink.h"
#include "platform/log/journal_log_reader.h"
#include "platform/log/journal_sink.h"
#include "platform/log/log_file_reader.h"

namespace orva {

// The same choice the logger's default output makes.
std::unique_ptr<LogStoreReader> LogStoreReader::forThisMachine() {
  if (JournalSink::isAvailable()) return std::make_unique<JournalLogReader>();
  return std::make_unique<LogFileReader>(FileSink::defaultFile());
}

}  // namespace orva
