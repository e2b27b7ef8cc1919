#include "test_zip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/process/tool_run.h"
#include "support/temp_dir.h"

namespace orva::test {
namespace {

const char* kindName(TestZipEntry::Kind kind) {
  switch (kind) {
    case TestZipEntry::Kind::file: return "file";
    case TestZipEntry::Kind::dir: return "dir";
    case TestZipEntry::Kind::symlink: return "symlink";
    case TestZipEntry::Kind::fifo: return "fifo";
    case TestZipEntry::Kind::chardev: return "chardev";
    case TestZipEntry::Kind::socket: return "socket";
  }
  return "file";
}

nlohmann::json describe(const TestZipEntry& entry) {
  nlohmann::json out = {{"name", entry.name}, {"kind", kindName(entry.kind)}};
  if (entry.kind == TestZipEntry::Kind::symlink) {
    out["target"] = entry.data;
  } else {
    out["data"] = entry.data;
  }
  if (entry.mode) out["mode"] = *entry.mode;
  if (entry.zeros) out["zeros"] = *entry.zeros;
  if (entry.claim) out["claim"] = *entry.claim;
  if (entry.count) out["count"] = *entry.count;
  return out;
}

}  // namespace

void writeTestZip(const std::filesystem::path& zip, const std::vector<TestZipEntry>& entries) {
  TempDir scratch;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& entry : entries) list.push_back(describe(entry));
  const auto description = scratch / "entries.json";
  std::ofstream(description) << list.dump();
  const auto made = runToolToTheEnd("/usr/bin/python3",
                                    {ORVA_TEST_ZIP_SCRIPT, zip.string(), description.string()});
  ASSERT_FALSE(made.startFailure) << *made.startFailure;
  ASSERT_EQ(made.status, 0) << made.output;
}

std::vector<TestZipEntry> testBundleEntries(const std::string& top, const std::string& build) {
  return {
      TestZipEntry::dir(top + "/"),
      TestZipEntry::file(top + "/Info.json",
                         "{\"CFBundleIdentifier\": \"com.ondrelo.quillbeamapp.host\", "
                         "\"CFBundleShortVersionString\": \"1.4\", \"CFBundleVersion\": \"" +
                             build + "\", \"ORVAProtocolVersion\": \"10\"}\n"),
      TestZipEntry::file(top + "/orva-host",
                         "\x7f"
                         "ELF the program",
                         0755),
      TestZipEntry::dir(top + "/resources/"),
      TestZipEntry::file(top + "/resources/strings.txt", "안녕하세요\n"),
      TestZipEntry::symlink(top + "/resources/current.txt", "strings.txt"),
      // Stored as it is, this makes the archive longer than the smallest one a feed may name.
      TestZipEntry::file(top + "/resources/manual.txt", std::string(2048, 'm')),
  };
}

}  // namespace orva::test
