#pragma once

#include <filesystem>

namespace orva::test {

// Makes `folder` read-only for the calling thread alone, as a read-only disk would: the thread
// moves into a mount namespace of its own where the folder is bound over itself read-only. (As
// root, permission bits do not stop a write; a read-only mount does.) Root only. The rest of the
// process and every other process see the folder as before.
//
// Must end on the thread that made it, which then goes back to the process's mount namespace; the
// private namespace and its mount go with it. That thread keeps its own working folder from then
// on (the same one it had).
class ReadOnlyMount {
 public:
  // Throws std::system_error when the namespace or the mount cannot be made.
  explicit ReadOnlyMount(const std::filesystem::path& folder);
  ~ReadOnlyMount();
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

 private:
  void leave();

  int originalNamespace_ = -1;
  int workingFolder_ = -1;
};

}  // namespace orva::test
