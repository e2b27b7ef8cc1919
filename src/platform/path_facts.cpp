#include "platform/path_facts.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orva::PathFacts {

bool sameItem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool writableByUs(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace orva::PathFacts
