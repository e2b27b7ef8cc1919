#pragma once
// The signing key the test build pins (ORVA_TEST_SIGNING). Every build defines
// ORVA_TEST_SIGNING_KEY, through the orva_test_signing_key library: the key file's path in the
// test build, empty in any other, where the tests that sign skip instead of failing to compile.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orva::test {

// The test build's private key file; none in a build that pins no test key.
inline std::optional<std::filesystem::path> testSigningKeyFile() {
  constexpr std::string_view file = ORVA_TEST_SIGNING_KEY;
  if (file.empty()) return std::nullopt;
  return std::filesystem::path(file);
}

}  // namespace orva::test
