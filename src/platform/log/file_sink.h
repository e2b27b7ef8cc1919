#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "platform/log/log_sink.h"

namespace orva {

// One line per record, appended to a file that never grows past a bound: when it would, the
// file becomes "<name>.1" (replacing the one before) and a new file begins.
class FileSink final : public LogSink {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = 4 * 1024 * 1024;

  // <XDG state folder>/orva-host.log
  static std::filesystem::path defaultFile();

  explicit FileSink(std::filesystem::path file, std::uintmax_t maxBytes = kDefaultMaxBytes);
  ~FileSink() override;

  void write(const LogRecord& record) override;

  // "2026-12-16T09:15:02.123Z default server: listener ready on port 47800"
  static std::string format(const LogRecord& record);

 private:
  bool openFile();
  void rotate();

  const std::filesystem::path file_;
  const std::uintmax_t maxBytes_;
  std::mutex lock_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
};

}  // namespace orva
