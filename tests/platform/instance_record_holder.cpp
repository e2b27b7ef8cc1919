/*
 * Forks a child that takes an exclusive flock on a file and keeps it until told to end, with two
 * pipes between the processes. One byte on the first pipe tells start() that the lock is held;
 * closing the parent's end of the second lets the child end. The destructor reaps the child, while
 * endUnreaped() stops at the zombie state and leaves the reaping to the destructor.
 */
#include "instance_record_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace orva::test {
namespace {

// Only system calls between fork and _exit: the test program may run other threads.
[[noreturn]] void holdLock(const char* file, int ready, int release) {
  // Earlier holders' pipes stay open in a forked child: their ends must not outlive them here.
  for (int descriptor = 3; descriptor < 1024; ++descriptor) {
    if (descriptor != ready && descriptor != release) ::close(descriptor);
  }
  const int record = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (record < 0 || ::flock(record, LOCK_EX) != 0) ::_exit(1);
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) ::_exit(1);
  char ignored = 0;
  // End of file reads as 0 and ends the loop; a negative result, such as an interrupted call,
  // reads again.
  while (::read(release, &ignored, 1) < 0) {
  }
  ::_exit(0);
}

char stateOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int stat = ::open(path, O_RDONLY | O_CLOEXEC);
  if (stat < 0) return '?';
  char text[512] = {};
  const ssize_t got = ::read(stat, text, sizeof text - 1);
  ::close(stat);
  const std::string_view line(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  // The name may itself hold a ')', so the last one counts: in "7 (a) b) Z 1" the state Z stands
  // two characters after it.
  const auto close = line.rfind(')');
  return close != std::string_view::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

}  // namespace

std::unique_ptr<InstanceRecordHolder> InstanceRecordHolder::start(
    const std::filesystem::path& file) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string name = file.string();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    holdLock(name.c_str(), ready[1], release[0]);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  // A child that exits before locking closes the last write end, so this read gives 0 instead of
  // waiting forever.
  const bool locked = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  // Owned before the check, so that the throw below still closes the pipe and reaps the child.
  std::unique_ptr<InstanceRecordHolder> holder(new InstanceRecordHolder(child, release[1]));
  if (!locked) throw std::runtime_error("the record holder did not lock " + name);
  return holder;
}

InstanceRecordHolder::~InstanceRecordHolder() {
  if (release_ >= 0) ::close(release_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void InstanceRecordHolder::endUnreaped() {
  ::close(release_);
  // Keeps the destructor from closing this number again, which may by then belong to another
  // descriptor.
  release_ = -1;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stateOf(pid_) != 'Z') {
    if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("no zombie");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace orva::test
