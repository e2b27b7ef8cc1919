#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva::net {

// An absolute URL as the URL parser of the HTTP library reads it (RFC 3986), kept with the two
// parts the router code compares.
struct Url {
  std::string text;    // the whole URL, normalised by the parser
  std::string scheme;  // lower case, for example "http"
  std::string host;    // as written, without port

  friend bool operator==(const Url&, const Url&) = default;

  // Nothing for a text that is not an absolute URL with a host. Any scheme is accepted: what a
  // scheme means is the caller's decision.
  static std::optional<Url> parse(std::string_view text);

  // A reference resolved against this URL and made absolute; an absolute reference stands for
  // itself. Nothing when it cannot be resolved.
  std::optional<Url> resolve(std::string_view reference) const;
};

}  // namespace orva::net
