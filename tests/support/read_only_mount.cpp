#include "support/read_only_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orva::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ReadOnlyMount::ReadOnlyMount(const std::filesystem::path& folder) {
  try {
    originalNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    workingFolder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (originalNamespace_ < 0 || workingFolder_ < 0) fail("the mount namespace cannot be held");
    // For this thread only: the other threads keep the process's namespace.
    if (::unshare(CLONE_NEWNS) != 0) fail("no mount namespace of the thread's own");
    // Private first, or the bind below would show in the namespace this one was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      fail("mounts cannot be made private");
    }
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      fail("cannot bind " + folder.string());
    }
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      fail("cannot make " + folder.string() + " read-only");
    }
  } catch (...) {
    leave();
    throw;
  }
}

ReadOnlyMount::~ReadOnlyMount() { leave(); }

void ReadOnlyMount::leave() {
  // Entering a mount namespace moves the thread to its root folder: it goes back to where it was.
  if (originalNamespace_ >= 0 && ::setns(originalNamespace_, CLONE_NEWNS) == 0 &&
      workingFolder_ >= 0) {
    [[maybe_unused]] const int ignored = ::fchdir(workingFolder_);
  }
  if (originalNamespace_ >= 0) ::close(originalNamespace_);
  if (workingFolder_ >= 0) ::close(workingFolder_);
  originalNamespace_ = workingFolder_ = -1;
}

}  // namespace orva::test
