#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/update_client_failure.h"
#include "install/update_release.h"
#include "install/update_transfer.h"
#include "install/update_trust.h"
#include "platform/net/resource_url.h"

namespace orva {

// The updater's operations on releases and on copies of the program on disk: reading the release
// feed, downloading the archive it names into a private work folder and proving it is the one the
// maker signed, unpacking it, what a bundle says of itself, and whether a copy is signed at a
// level, judged with the keys this build pins. Stateless; the fetch, the download, the unpacking
// and the tools block the calling thread, so callers run them off the main queue.
class UpdateClient {
 public:
  using Failure = UpdateClientFailure;
  template <class T>
  using Result = std::variant<T, Failure>;

  using Transfer = UpdateTransfer;

  // Everything one update attempt downloads: XdgPaths::state() / "Update".
  static std::filesystem::path workFolder();
  // The file each starting copy writes its build number to: XdgPaths::state() / "started".
  static std::filesystem::path startedMarker();
  // This system's version as releases name their oldest: the C library's ("2.36" is 2, 36, 0).
  static UpdateRelease::SystemVersion runningSystem();

  // The release the feed at `feed` names ("https", or "file" for a feed on this machine). The
  // document is read up to 65,536 bytes; a longer one is tooBig, a broken one badFeed, and one
  // without the maker's valid signature notTrusted or revoked ("archive signature: ...").
  static Result<UpdateRelease> fetchFeed(const net::ResourceUrl& feed,
                                         const Transfer& transfer = {});
  // The release's archive in `folder` (made private) as "update.zip", once its length, its SHA-256
  // digest and the maker's signature over them hold; the transfer stops past the release's size.
  static Result<std::filesystem::path> download(const UpdateRelease& release,
                                                const std::filesystem::path& folder,
                                                const Transfer& transfer = {});
  // Removes `folder`, makes it again (private) and unpacks `zip` into it; the one bundle of this
  // program at its top, beside which other files may lie. A refused archive is unpack(1, why),
  // with `folder` removed; none or several bundles is noApp.
  static Result<std::filesystem::path> unpack(const std::filesystem::path& zip,
                                              const std::filesystem::path& folder);
  // 64 lower-case hexadecimal digits.
  static Result<std::string> sha256(const std::filesystem::path& file);
  // Makes `folder` and its missing parents (mode 0700) and narrows `folder` to 0700 when it was
  // there already. None when it is made; else Failure::file.
  static std::optional<Failure> makePrivateFolder(const std::filesystem::path& folder);
  // Runs the executable at `tool` with `arguments`, each one argument, no shell: standard input
  // inherited, output and errors on /dev/null, no descriptor above 2 passed on. Its exit status;
  // 128 plus the signal when one ended it; -1 when it could not be started.
  static std::int32_t run(const std::filesystem::path& tool,
                          const std::vector<std::string>& arguments);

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
