#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "install/app_updater.h"

namespace orva::test {

// The steps of an updater a test never lets reach the machine: the feed is not found, no release
// downloads, no copy installs or opens, and the running build is 0, as this unbundled test
// program's.
inline AppUpdater::Steps refusingUpdateSteps() {
  return {
      .fetchFeed = [](const net::ResourceUrl&, const UpdateTransfer&)
          -> UpdateClient::Result<UpdateRelease> { return UpdateClient::Failure::http(404); },
      .downloadAndPrepare = [](const UpdateRelease&, const UpdateTransfer&)
          -> UpdateClient::Result<std::filesystem::path> {
        return UpdateClient::Failure::checksum();
      },
      .install = [](const std::filesystem::path&) -> AppUpdater::Steps::InstallResult {
        return std::string("no install in a test");
      },
      .openAfterExit = [] { return false; },
      .startWatcher = [](const std::filesystem::path&, std::int64_t) {},
      .quit = nullptr,
      .runningBuild = [] { return std::int64_t{0}; },
  };
}

}  // namespace orva::test
