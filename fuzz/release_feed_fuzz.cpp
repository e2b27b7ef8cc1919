// Feed documents of any content: reading one gives a release or nothing, never a crash, and a
// release it gives keeps every rule of the feed and reads back unchanged from its own document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/update_release.h"
#include "platform/check.h"

namespace {

const orva::net::ResourceUrl& feedURL(std::uint8_t which) {
  static const auto https =
      *orva::net::ResourceUrl::parse("https://updates.example/orva/feed.json");
  static const auto file = *orva::net::ResourceUrl::parse("file:///srv/orva/feed.json");
  return which % 2 == 0 ? https : file;
}

bool isLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& feed = feedURL(data[0]);
  const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto release = orva::UpdateRelease::parse(document, feed);
  if (!release) return 0;

  orva::check(document.size() <= orva::UpdateRelease::kFeedLimit, "a document within the limit");
  orva::check(release->build >= 1 && release->protocolVersion >= 1, "a build and a protocol");
  orva::check(release->size >= 1024 && release->size <= 104'857'600, "a size in range");
  orva::check(release->sha256.size() == 64 && isLowerHex(release->sha256), "a lower-case digest");
  orva::check(!release->version.empty(), "a version");
  for (const auto component : release->minimumSystem)
    orva::check(component >= 0, "a system version");
  orva::check(release->download.scheme == feed.scheme && release->download.host == feed.host,
              "the archive on the feed's own server");

  const auto again = orva::UpdateRelease::parse(release->document(), feed);
  orva::check(again == release, "a release reads back from its own document");
  return 0;
}
