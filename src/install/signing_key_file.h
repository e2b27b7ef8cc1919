#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/bytes.h"

namespace orva {

// The files a signing key lives in: the private key (owner-only) and beside it, with ".pub"
// added, the public key a build pins. Each holds the raw key as 64 lower-case hexadecimal digits
// on one line.
namespace SigningKeyFile {

struct Failure {
  std::string description;
};

std::filesystem::path publicFileOf(const std::filesystem::path& file);

// Makes a new key pair and writes both files; the public key. Never replaces an existing file.
std::variant<Bytes, Failure> create(const std::filesystem::path& file);
// The 32 key bytes a key file holds; none when it cannot be read or holds anything else.
std::optional<Bytes> read(const std::filesystem::path& file);

}  // namespace SigningKeyFile
}  // namespace orva
