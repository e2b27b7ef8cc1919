#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

// One entry of a zip archive made for a test (see make_test_zip.py).
struct TestZipEntry {
  enum class Kind { file, dir, symlink, fifo, chardev, socket };
  std::string name;
  Kind kind = Kind::file;
  std::string data{};                    // a file's contents, or a link's target
  std::optional<unsigned> mode{};        // permission bits; 0644 for files, 0755 otherwise
  std::optional<std::uint64_t> zeros{};  // a file of this many zero bytes, in place of `data`
  std::optional<std::uint32_t> claim{};  // the length the headers claim in place of the true one
  std::optional<unsigned> count{};       // repeated, "{}" in the name counting from 0

  static TestZipEntry file(std::string name, std::string data, unsigned mode = 0644) {
    return {std::move(name), Kind::file, std::move(data), mode};
  }
  static TestZipEntry dir(std::string name) { return {std::move(name), Kind::dir}; }
  static TestZipEntry symlink(std::string name, std::string target) {
    return {std::move(name), Kind::symlink, std::move(target)};
  }
};

// Writes `entries` as a zip archive at `zip` with Python's zipfile, which stores names and modes as
// they are given; fails the test when it cannot.
void writeTestZip(const std::filesystem::path& zip, const std::vector<TestZipEntry>& entries);

// The entries of a bundle of the program, "orva-host/" at the top with Info.json naming `build`;
// written as an archive, longer than 2 KiB.
std::vector<TestZipEntry> testBundleEntries(const std::string& top = "orva-host",
                                            const std::string& build = "57");

}  // namespace orva::test
