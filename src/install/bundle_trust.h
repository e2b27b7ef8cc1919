#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "install/update_trust.h"
#include "platform/bytes.h"

namespace orva {

struct BundleManifest;

// Tells whether a copy of the program on disk is signed at a level: its manifest signed by a key
// this checker pins, naming the required identifier, and the bundle holding exactly the entries
// the manifest lists, read without following any link.
class BundleTrust {
 public:
  struct Keys {
    // Raw Ed25519 public keys whose signatures count as the maker's.
    std::vector<Bytes> pinned{};
    // Key ids (16 hexadecimal digits) whose signatures were withdrawn.
    std::vector<std::string> revoked{};
  };

  explicit BundleTrust(Keys keys);

  // None when the copy at `bundle` meets `requirement`; otherwise what is wrong: "no code",
  // "bad signature", "unknown key <id>", "identifier", "file changed: <path>",
  // "missing file: <path>" or "extra file: <path>".
  std::optional<std::string> trustProblem(const std::filesystem::path& bundle,
                                          const UpdateTrust::Requirement& requirement) const;
  // "key <id> revoked" when the copy is signed by a revoked key; none otherwise, whatever else is
  // wrong with it (trustProblem says that).
  std::optional<std::string> revocationProblem(const std::filesystem::path& bundle,
                                               const UpdateTrust::Requirement& requirement) const;

 private:
  std::optional<std::string> signatureProblem(const std::filesystem::path& bundle,
                                              const std::string& manifestText,
                                              const UpdateTrust::Requirement& requirement) const;

  std::map<std::string, Bytes> pinned_;  // by key id
  std::set<std::string> revoked_;
};

}  // namespace orva
