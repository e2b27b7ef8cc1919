#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/update_trust.h"

namespace orva {

// The updater's operations on copies of the program on disk: what a bundle says of itself, and
// whether it is signed at a level, judged with the keys this build pins.
class UpdateClient {
 public:
  // The bundle's Info.json values (identifier, build, protocol and the rest).
  static BundleInfo info(const std::filesystem::path& app);
  // None when the copy at `app` meets `requirement`, else the problem.
  static std::optional<std::string> trustProblem(const std::filesystem::path& app,
                                                 const UpdateTrust::Requirement& requirement);
  // A problem only when the copy is signed by a key this build knows to be revoked.
  static std::optional<std::string> revocationProblem(const std::filesystem::path& app,
                                                      const UpdateTrust::Requirement& requirement);
  // The checker with this build's keys, made once.
  static const BundleTrust& trust();
};

}  // namespace orva
