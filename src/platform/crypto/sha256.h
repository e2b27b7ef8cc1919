#pragma once

#include <cstddef>
#include <memory>

#include "platform/bytes.h"

struct evp_md_ctx_st;

namespace orva {

// SHA-256, in one call or fed piece by piece.
class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = 32;

  static Bytes digest(ByteView bytes);

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  Sha256& update(ByteView bytes);
  // The digest of everything fed so far; the hasher then starts over, empty.
  Bytes finish();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace orva
