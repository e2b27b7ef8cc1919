#include "install/update_client.h"

#include "install/build_keys.h"

namespace orva {

BundleInfo UpdateClient::info(const std::filesystem::path& app) { return BundleInfo::of(app); }

std::optional<std::string> UpdateClient::trustProblem(const std::filesystem::path& app,
                                                      const UpdateTrust::Requirement& requirement) {
  return trust().trustProblem(app, requirement);
}

std::optional<std::string> UpdateClient::revocationProblem(
    const std::filesystem::path& app, const UpdateTrust::Requirement& requirement) {
  return trust().revocationProblem(app, requirement);
}

const BundleTrust& UpdateClient::trust() {
  static const BundleTrust checker(BuildKeys::trust());
  return checker;
}

}  // namespace orva
