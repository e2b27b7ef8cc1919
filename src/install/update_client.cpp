#include "install/update_client.h"

#include <system_error>

#include "install/build_keys.h"
#include "install/release_signature.h"
#include "platform/archive/zip_extractor.h"
#include "platform/crypto/file_digest.h"
#include "platform/file_io.h"
#include "platform/machine/c_library_version.h"
#include "platform/net/https_fetch.h"
#include "platform/process/tool_run.h"
#include "platform/xdg_paths.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Fetch = net::HttpsFetch::Outcome;

constexpr const char* kArchiveName = "update.zip";

UpdateClientFailure systemFailure(const fs::path& path, int error) {
  return UpdateClientFailure::file(path.string() + ": " + std::generic_category().message(error));
}

net::HttpsFetch::Limits fetchLimits(const UpdateTransfer& transfer) {
  return {transfer.stallLimit, transfer.totalLimit, transfer.cancelled};
}

// A fetch that did not end in a whole 200 answer. A body past the limit is the caller's to name.
UpdateClientFailure fetchFailure(const Fetch& outcome, const UpdateClientFailure& tooLarge) {
  switch (outcome.kind) {
    case Fetch::Kind::status: return UpdateClientFailure::http(outcome.status);
    case Fetch::Kind::tooLarge: return tooLarge;
    case Fetch::Kind::cancelled: return UpdateClientFailure::cancelled();
    case Fetch::Kind::file: return UpdateClientFailure::file(outcome.words);
    case Fetch::Kind::ok:
    case Fetch::Kind::transport: break;
  }
  return UpdateClientFailure::transport(outcome.words);
}

UpdateClient::Result<std::string> readFeedFile(const fs::path& path) {
  bool overflowed = false;
  std::error_code error;
  auto body = readFileUpTo(path, UpdateRelease::kFeedLimit, overflowed, error);
  if (!body) return systemFailure(path, error.value());
  if (overflowed) return UpdateClientFailure::tooBig();
  return std::move(*body);
}

UpdateClientFailure fileFailure(const FileFailure& failure) {
  return systemFailure(failure.path, failure.error.value());
}

// Copies at most `limit` bytes of `source`: an archive longer than the feed says is cut there,
// and its digest then tells.
std::optional<UpdateClientFailure> copyBounded(const fs::path& source, const fs::path& destination,
                                               std::uint64_t limit) {
  if (const auto failed = copyFileUpTo(source, destination, limit)) return fileFailure(*failed);
  return std::nullopt;
}

std::optional<UpdateClientFailure> fetchArchive(const UpdateRelease& release,
                                                const fs::path& destination,
                                                const UpdateTransfer& transfer) {
  const auto limit = static_cast<std::uint64_t>(release.size);
  if (release.download.isFile()) {
    const auto source = release.download.filePath();
    if (!source) return UpdateClientFailure::file(release.download.text + ": not on this computer");
    return copyBounded(*source, destination, limit);
  }
  const auto outcome =
      net::HttpsFetch::toFile(release.download, limit, fetchLimits(transfer), destination);
  if (outcome.kind == Fetch::Kind::ok) return std::nullopt;
  return fetchFailure(outcome, UpdateClientFailure::checksum());
}

// The length of the regular file at `file` (a link not followed), -1 for anything else.
std::int64_t sizeOf(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error)) || error) return -1;
  const auto size = fs::file_size(file, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// The top-level entries of `folder` (hidden ones too) that are bundles of this program.
std::size_t bundlesAtTop(const fs::path& folder, fs::path& found) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (BundleInfo::isBundle(it->path())) {
      ++count;
      found = it->path();
    }
  }
  return count;
}

}  // namespace

fs::path UpdateClient::workFolder() { return XdgPaths::state() / "Update"; }

fs::path UpdateClient::startedMarker() { return XdgPaths::state() / "started"; }

UpdateRelease::SystemVersion UpdateClient::runningSystem() {
  return UpdateRelease::systemVersion(cLibraryVersion()).value_or(UpdateRelease::SystemVersion{});
}

UpdateClient::Result<UpdateRelease> UpdateClient::fetchFeed(const net::ResourceUrl& feed,
                                                            const Transfer& transfer) {
  std::string body;
  if (feed.isFile()) {
    const auto path = feed.filePath();
    if (!path) return Failure::file(feed.text + ": not on this computer");
    auto read = readFeedFile(*path);
    if (auto* failure = std::get_if<Failure>(&read)) return std::move(*failure);
    body = std::get<std::string>(std::move(read));
  } else {
    const auto outcome =
        net::HttpsFetch::toMemory(feed, UpdateRelease::kFeedLimit, fetchLimits(transfer), body);
    if (outcome.kind != Fetch::Kind::ok) return fetchFailure(outcome, Failure::tooBig());
  }
  auto release = UpdateRelease::parse(body, feed);
  if (!release) return Failure::badFeed();
  // The updater judges a release by its feed before it fetches any archive: a feed changed
  // without the key (a higher oldest system, a lower build) would hold every update back unseen.
  if (auto problem = ReleaseSignature::problem(*release, BuildKeys::trust())) {
    return std::move(*problem);
  }
  return std::move(*release);
}

UpdateClient::Result<fs::path> UpdateClient::download(const UpdateRelease& release,
                                                      const fs::path& folder,
                                                      const Transfer& transfer) {
  if (auto failure = makePrivateFolder(folder)) return std::move(*failure);
  const auto destination = folder / kArchiveName;
  std::error_code ignored;
  fs::remove(destination, ignored);
  if (auto failure = fetchArchive(release, destination, transfer)) return std::move(*failure);
  if (transfer.cancelled && transfer.cancelled()) return Failure::cancelled();
  // The length first: a short or long archive is refused before a byte of it is hashed.
  if (sizeOf(destination) != release.size) return Failure::checksum();
  auto digest = sha256(destination);
  if (auto* failure = std::get_if<Failure>(&digest)) return std::move(*failure);
  if (std::get<std::string>(digest) != release.sha256) return Failure::checksum();
  if (auto problem = ReleaseSignature::problem(release, BuildKeys::trust())) {
    return std::move(*problem);
  }
  return destination;
}

UpdateClient::Result<fs::path> UpdateClient::unpack(const fs::path& zip, const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (auto failure = makePrivateFolder(folder)) return std::move(*failure);
  if (auto refusal = ZipExtractor::extract(zip, folder)) {
    fs::remove_all(folder, ignored);
    return Failure::unpack(1, refusal->description);
  }
  fs::path bundle;
  if (bundlesAtTop(folder, bundle) != 1) return Failure::noApp();
  return bundle;
}

UpdateClient::Result<std::string> UpdateClient::sha256(const fs::path& file) {
  std::error_code error;
  auto digest = sha256OfFile(file, error);
  if (!digest) return systemFailure(file, error.value());
  return std::move(*digest);
}

std::optional<UpdateClient::Failure> UpdateClient::makePrivateFolder(const fs::path& folder) {
  if (const auto failed = orva::makePrivateFolder(folder)) return fileFailure(*failed);
  return std::nullopt;
}

std::int32_t UpdateClient::run(const fs::path& tool, const std::vector<std::string>& arguments) {
  return runToolForStatus(tool, arguments);
}

BundleInfo UpdateClient::info(const fs::path& app) { return BundleInfo::of(app); }

std::optional<std::string> UpdateClient::trustProblem(const fs::path& app,
                                                      const UpdateTrust::Requirement& requirement) {
  return trust().trustProblem(app, requirement);
}

std::optional<std::string> UpdateClient::revocationProblem(
    const fs::path& app, const UpdateTrust::Requirement& requirement) {
  return trust().revocationProblem(app, requirement);
}

const BundleTrust& UpdateClient::trust() {
  static const BundleTrust checker(BuildKeys::trust());
  return checker;
}

}  // namespace orva
