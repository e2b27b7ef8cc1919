/*
 * Appends log records as text lines to one file and keeps one older file beside it. The
 * constructor touches no file: the first write() opens it, and later ones count bytes in size_ to
 * tell when to rotate. lock_ guards fd_ and size_, so openFile() and rotate() must run with it
 * held, as they do from write().
 */
#include "platform/log/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/xdg_paths.h"

namespace orva {

std::filesystem::path FileSink::defaultFile() { return XdgPaths::state() / "orva-host.log"; }

FileSink::FileSink(std::filesystem::path file, std::uintmax_t maxBytes)
    : file_(std::move(file)), maxBytes_(maxBytes) {}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileSink::format(const LogRecord& record) {
  // Rounding down keeps the remainder between 0 and 999 ms, even for a time before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(record.time);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(record.time - seconds).count();
  // fmt 9 shows a time point in the local zone: the stamp is UTC, as its "Z" says, through gmtime.
  return fmt::format("{:%FT%T}.{:03}Z {} {}: {}\n",
                     fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)), millis,
                     levelName(record.level), categoryName(record.category), record.message);
}

void FileSink::write(const LogRecord& record) {
  const std::string line = format(record);
  std::lock_guard lock(lock_);
  // A failed open drops this record only; fd_ stays negative, so the next write tries again.
  if (fd_ < 0 && !openFile()) return;
  // With the default bound of 4194304, a size of 4194300 and a line of 100 bytes rotate first. An
  // empty file takes a line of any length.
  if (size_ > 0 && size_ + line.size() > maxBytes_) {
    rotate();
    if (fd_ < 0) return;
  }
  // One write per line: lines of concurrent writers never interleave in O_APPEND mode.
  if (::write(fd_, line.data(), line.size()) > 0) size_ += line.size();
}

bool FileSink::openFile() {
  std::error_code error;
  // True only when a folder was made, so the mode of an existing one is left alone.
  if (std::filesystem::create_directories(file_.parent_path(), error)) {
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all, error);
  }
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  struct stat info {};
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
  return true;
}

void FileSink::rotate() {
  ::close(fd_);
  fd_ = -1;
  auto previous = file_;
  previous += ".1";
  std::error_code error;
  std::filesystem::rename(file_, previous, error);
  openFile();
}

}  // namespace orva
