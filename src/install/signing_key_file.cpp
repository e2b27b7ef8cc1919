#include "install/signing_key_file.h"

#include <fmt/format.h>

#include <string_view>

#include "platform/crypto/ed25519.h"
#include "platform/file_io.h"
#include "platform/hex_text.h"

namespace orva::SigningKeyFile {
namespace {

constexpr std::size_t kKeySize = 32;

std::optional<Failure> writeKey(const std::filesystem::path& file, ByteView key,
                                std::filesystem::perms mode) {
  const auto error = writeFileAtomically(file, HexText::of(key) + "\n");
  if (error) return Failure{fmt::format("cannot write {}: {}", file.string(), error.message())};
  std::error_code chmodError;
  std::filesystem::permissions(file, mode, chmodError);
  if (chmodError) {
    return Failure{
        fmt::format("cannot set the mode of {}: {}", file.string(), chmodError.message())};
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path publicFileOf(const std::filesystem::path& file) {
  auto name = file;
  name += ".pub";
  return name;
}

std::variant<Bytes, Failure> create(const std::filesystem::path& given) {
  // Written beside the name given, also when that is a bare file name.
  const auto file = std::filesystem::absolute(given);
  const auto publicFile = publicFileOf(file);
  for (const auto& path : {file, publicFile}) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found) {
      return Failure{fmt::format("{} is already there: not replaced", path.string())};
    }
  }
  auto pair = Ed25519::generate();
  // The private key file is written owner-only from the start: its temporary file is made so.
  if (auto failure =
          writeKey(file, pair.privateKey,
                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)) {
    return *failure;
  }
  using std::filesystem::perms;
  if (auto failure = writeKey(
          publicFile, pair.publicKey,
          perms::owner_read | perms::owner_write | perms::group_read | perms::others_read)) {
    return *failure;
  }
  return std::move(pair.publicKey);
}

std::optional<Bytes> read(const std::filesystem::path& file) {
  std::error_code error;
  const auto text = readWholeFile(file, error);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) {
    digits.remove_suffix(1);
  }
  auto key = HexText::parse(digits);
  if (!key || key->size() != kKeySize) return std::nullopt;
  return key;
}

}  // namespace orva::SigningKeyFile
