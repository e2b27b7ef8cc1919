#include "support/temp_dir.h"

#include <cstdlib>
#include <string>

#include "platform/check.h"

namespace orva::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orva-test-XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace orva::test
