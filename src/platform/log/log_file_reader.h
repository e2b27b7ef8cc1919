#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/log/log_store_reader.h"

namespace orva {

// Reads the log file the file sink writes, after the file it last rotated away ("<name>.1"),
// keeping the lines logged since a date.
class LogFileReader final : public LogStoreReader {
 public:
  explicit LogFileReader(std::filesystem::path file);

  // A missing file adds nothing; a file that cannot be read adds one line that says so.
  std::string read(Date since) override;

  // The lines of `text` stamped `since` or later. A line without a stamp of its own (the rest of
  // a message that held a line feed) goes with the line before it; at the start of the text its
  // age cannot be told, so it is left out. A last line without a line feed is kept as it is.
  static std::string linesSince(std::string_view text, Date since);

 private:
  std::string readFile(const std::filesystem::path& file, Date since) const;

  std::filesystem::path file_;
};

}  // namespace orva
