#pragma once

#include <cstddef>
#include <deque>

#include "platform/bytes.h"

namespace orva::net {

// What arrived on a QUIC stream and was not yet taken by a receive, in order.
class QuicReceiveBuffer {
 public:
  void append(ByteView bytes);
  std::size_t size() const { return size_; }
  // The first `count` bytes; `count` is at most size().
  Bytes take(std::size_t count);

 private:
  std::deque<Bytes> chunks_;
  std::size_t frontTaken_ = 0;  // bytes of the front chunk already taken
  std::size_t size_ = 0;
};

}  // namespace orva::net
