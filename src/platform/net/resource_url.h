#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orva::net {

// An absolute URL as the HTTP library's URL parser reads it (RFC 3986), whose host may be absent:
// a "file" URL names a file on this machine and has none. Any scheme is read; which ones a caller
// takes is its own decision.
struct ResourceUrl {
  std::string text;                 // the whole URL, normalised by the parser
  std::string scheme;               // lower case, for example "https"
  std::optional<std::string> host;  // as written, without port; absent for "file:///tmp/feed"

  friend bool operator==(const ResourceUrl&, const ResourceUrl&) = default;

  // Nothing for a text that is not an absolute URL.
  static std::optional<ResourceUrl> parse(std::string_view text);
  // The URL of a file on this machine.
  static ResourceUrl ofFile(const std::filesystem::path& file);

  // A reference resolved against this URL and made absolute ("b.zip" against
  // "https://h/x/feed.json" is "https://h/x/b.zip"); an absolute reference stands for itself.
  // Nothing when it cannot be resolved.
  std::optional<ResourceUrl> resolve(std::string_view reference) const;

  bool isFile() const { return scheme == "file"; }
  // The path of a "file" URL with its escapes decoded; nothing for any other scheme or a file on
  // another machine.
  std::optional<std::filesystem::path> filePath() const;
};

}  // namespace orva::net
