#include "app/update_steps.h"

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "app/update_install_parts.h"
#include "install/update_client.h"
#include "install/update_installer.h"
#include "install/update_trust.h"

namespace orva::UpdateSteps {

namespace {

namespace fs = std::filesystem;

// Download, unpack and check that the copy is the signed release the feed named.
UpdateClient::Result<fs::path> prepareRelease(const UpdateRelease& release,
                                              const UpdateTransfer& transfer) {
  const auto folder = UpdateClient::workFolder();
  auto zip = UpdateClient::download(release, folder, transfer);
  if (auto* failure = std::get_if<UpdateClient::Failure>(&zip)) return *failure;
  if (transfer.cancelled && transfer.cancelled()) return UpdateClient::Failure::cancelled();
  auto unpacked = UpdateClient::unpack(std::get<fs::path>(zip), folder / "unpacked");
  if (auto* failure = std::get_if<UpdateClient::Failure>(&unpacked)) return *failure;
  const auto app = std::get<fs::path>(unpacked);
  const auto requirement = UpdateTrust::downloaded();
  if (auto problem = UpdateClient::trustProblem(app, requirement)) {
    return UpdateClient::Failure::notTrusted(*problem);
  }
  if (auto problem = UpdateClient::revocationProblem(app, requirement)) {
    return UpdateClient::Failure::revoked(*problem);
  }
  const auto info = UpdateClient::info(app);
  if (!release.matches(info.bundleID, info.build, info.protocolVersion)) {
    return UpdateClient::Failure::notTheRelease();
  }
  return app;
}

}  // namespace

AppUpdater::Steps thisMachine(std::shared_ptr<Settings> settings, std::optional<fs::path> bundle,
                              std::function<void()> quit) {
  AppUpdater::Steps steps;
  steps.fetchFeed = [](const net::ResourceUrl& feed, const UpdateTransfer& transfer) {
    return UpdateClient::fetchFeed(feed, transfer);
  };
  steps.downloadAndPrepare = prepareRelease;
  steps.install = [settings, bundle](const fs::path& app) -> AppUpdater::Steps::InstallResult {
    if (!bundle) return std::string("no bundle to replace");
    // Never a downgrade, whatever the feed said: the staged copy itself must be newer.
    const auto build = UpdateInstaller::buildOf(UpdateInstaller::keysOf(app));
    const auto running = UpdateInstaller::currentBuild();
    if (build <= running) {
      return "build " + std::to_string(build) + " is not newer than the running build " +
             std::to_string(running);
    }
    auto result = UpdateInstaller::install(
        app, *bundle,
        UpdateInstallParts::thisMachine(settings.get(), std::chrono::system_clock::now()));
    if (auto* failure = std::get_if<UpdateInstaller::InstallFailure>(&result)) {
      return failure->description();
    }
    return std::get<fs::path>(result);
  };
  steps.openAfterExit = [bundle] { return bundle && UpdateInstaller::openAfterExit(*bundle); };
  steps.startWatcher = [bundle](const fs::path& room, std::int64_t newBuild) {
    if (bundle) UpdateInstaller::startWatcher(*bundle, room, newBuild);
  };
  steps.quit = std::move(quit);
  steps.runningBuild = [] { return UpdateInstaller::currentBuild(); };
  return steps;
}

}  // namespace orva::UpdateSteps
