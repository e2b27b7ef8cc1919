#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/instance_record.h"

namespace orva {

// The folder of instance records: one file per running copy of the program, named after its
// process id, in "<runtime folder>/<bundle id>/instances". A copy holds an exclusive flock on its
// record for as long as it runs; the kernel drops that lock the moment the process ends (a zombie
// holds none), so a record whose lock can be taken belongs to a process that has gone.
//
// The runtime folder is this user's alone, unlike the names of abstract sockets, which every user
// of a network namespace shares. An open folder holds the folder's own lock: copies that start at
// the same moment enter and look one after the other, so the copies found by one that looks are
// exactly those that entered before it.
class InstanceRecordFolder {
 public:
  enum class Failure {
    noRuntimeFolder,  // XDG_RUNTIME_DIR unset, not absolute, or no folder
    notPrivate,       // the runtime folder is another user's, or others may write in it
    cannotCreate,     // the program's folders cannot be made or opened
    busy,             // another copy held the folder's lock for the whole wait
  };
  static std::string_view describe(Failure failure);

  // A record this process wrote and holds locked. The descriptor is never inherited by a
  // program this one starts. The record stays while the entry lives.
  class Entry {
   public:
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&& other) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    const std::filesystem::path& file() const { return file_; }
    // Deletes the record, for a copy that leaves.
    void remove();

   private:
    friend class InstanceRecordFolder;
    Entry(int descriptor, std::filesystem::path file);
    int descriptor_ = -1;
    std::filesystem::path file_;
  };

  // $XDG_RUNTIME_DIR when it names an absolute path.
  static std::optional<std::filesystem::path> runtimeFolder();

  // Opens the records folder under `runtime` (its two folders made with mode 0700 when missing)
  // and takes the folder's lock, waiting up to `patience` while another copy holds it.
  static std::variant<InstanceRecordFolder, Failure> open(
      const std::optional<std::filesystem::path>& runtime, std::chrono::milliseconds patience);

  InstanceRecordFolder(InstanceRecordFolder&& other) noexcept;
  InstanceRecordFolder& operator=(InstanceRecordFolder&&) = delete;
  InstanceRecordFolder(const InstanceRecordFolder&) = delete;
  InstanceRecordFolder& operator=(const InstanceRecordFolder&) = delete;
  // Lets the folder's lock go; entries made through it stay.
  ~InstanceRecordFolder();

  const std::filesystem::path& path() const { return path_; }

  // Writes `own` as this process's record (mode 0600) and locks it; nothing when that fails.
  std::optional<Entry> enter(const InstanceRecord& own);

  // The records of the copies that run besides process `self`. A record whose lock can be taken
  // is removed. A locked record is skipped when it cannot be read, names another process than
  // its file, names a process that cannot be signalled, whose executable does not lie inside the
  // record's bundle, or whose start time is not the one recorded (the id was used again).
  std::vector<InstanceRecord> running(pid_t self);

 private:
  InstanceRecordFolder(int descriptor, std::filesystem::path path)
      : descriptor_(descriptor), path_(std::move(path)) {}

  int descriptor_ = -1;
  std::filesystem::path path_;
};

}  // namespace orva
