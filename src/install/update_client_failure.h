#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace orva {

// Why fetching, downloading, unpacking or checking a release failed. Its description is the text
// the updater's log shows.
struct UpdateClientFailure {
  enum class Kind {
    http,           // answered with another status than 200 (`code`; 0 when not HTTP)
    unpack,         // the archive was refused, or a tool failed (`code`: its status, -1 unstarted)
    notTrusted,     // a copy or the archive does not meet the requirement (`detail`)
    revoked,        // signed by a key that was revoked (`detail`)
    badFeed,        // the feed document broke a rule
    tooBig,         // the feed document is longer than 65,536 bytes
    checksum,       // the archive's length or SHA-256 digest is not the feed's
    noApp,          // the archive does not hold exactly one bundle at its top
    notTheRelease,  // the unpacked copy is not the release the feed named
    transport,      // no connection, a time-out, a TLS failure (`detail`: the library's words)
    file,           // a file or folder could not be read or written (`detail`: path and reason)
    cancelled,      // the caller cancelled the transfer
  };

  Kind kind = Kind::unpack;
  std::int64_t code = 0;
  std::string detail;

  static UpdateClientFailure http(std::int64_t status) { return {Kind::http, status, {}}; }
  static UpdateClientFailure unpack(std::int32_t status, std::string detail = {}) {
    return {Kind::unpack, status, std::move(detail)};
  }
  static UpdateClientFailure notTrusted(std::string problem) {
    return {Kind::notTrusted, 0, std::move(problem)};
  }
  static UpdateClientFailure revoked(std::string problem) {
    return {Kind::revoked, 0, std::move(problem)};
  }
  static UpdateClientFailure badFeed() { return {Kind::badFeed, 0, {}}; }
  static UpdateClientFailure tooBig() { return {Kind::tooBig, 0, {}}; }
  static UpdateClientFailure checksum() { return {Kind::checksum, 0, {}}; }
  static UpdateClientFailure noApp() { return {Kind::noApp, 0, {}}; }
  static UpdateClientFailure notTheRelease() { return {Kind::notTheRelease, 0, {}}; }
  static UpdateClientFailure transport(std::string words) {
    return {Kind::transport, 0, std::move(words)};
  }
  static UpdateClientFailure file(std::string words) { return {Kind::file, 0, std::move(words)}; }
  static UpdateClientFailure cancelled() { return {Kind::cancelled, 0, {}}; }

  // "http 404", "unpack failed (1)" or "unpack failed (1): <detail>", "not trusted: <problem>",
  // "revoked: <problem>", "bad feed", "too big", "checksum mismatch", "no app in the zip",
  // "the app is not the release the feed named", the words of a transport or file failure as
  // they are, "cancelled".
  std::string description() const;

  friend bool operator==(const UpdateClientFailure&, const UpdateClientFailure&) = default;
};

}  // namespace orva
