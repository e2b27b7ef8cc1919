#include "platform/net/quic_receive_buffer.h"

#include <algorithm>

#include "platform/check.h"

namespace orva::net {

void QuicReceiveBuffer::append(ByteView bytes) {
  if (bytes.empty()) return;
  chunks_.emplace_back(bytes.begin(), bytes.end());
  size_ += bytes.size();
}

Bytes QuicReceiveBuffer::take(std::size_t count) {
  check(count <= size_, "a receive takes no more than arrived");
  // Filled by copying only: a frame's worth of zeroes first would cost as much again.
  Bytes taken;
  taken.reserve(count);
  while (taken.size() < count) {
    const Bytes& front = chunks_.front();
    const std::size_t part = std::min(count - taken.size(), front.size() - frontTaken_);
    const auto from = front.begin() + static_cast<std::ptrdiff_t>(frontTaken_);
    taken.insert(taken.end(), from, from + static_cast<std::ptrdiff_t>(part));
    frontTaken_ += part;
    if (frontTaken_ == front.size()) {
      chunks_.pop_front();
      frontTaken_ = 0;
    }
  }
  size_ -= count;
  return taken;
}

}  // namespace orva::net
