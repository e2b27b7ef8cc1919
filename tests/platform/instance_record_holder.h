#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

namespace orva::test {

// Another process of this test program that holds an exclusive lock on a record file, as a running
// copy of the host holds its instance record. The holder's executable is this test program.
class InstanceRecordHolder {
 public:
  // Creates `file` (when missing) in a child process, which locks it and waits.
  static std::unique_ptr<InstanceRecordHolder> start(const std::filesystem::path& file);
  InstanceRecordHolder(const InstanceRecordHolder&) = delete;
  InstanceRecordHolder& operator=(const InstanceRecordHolder&) = delete;
  // Ends the child if it still runs and reaps it.
  ~InstanceRecordHolder();

  pid_t pid() const { return pid_; }
  // Lets the child end without reaping it: returns once the kernel shows it as a zombie.
  void endUnreaped();

 private:
  InstanceRecordHolder(pid_t pid, int release) : pid_(pid), release_(release) {}

  pid_t pid_;
  int release_;  // the child ends when this end of its pipe closes
};

}  // namespace orva::test
