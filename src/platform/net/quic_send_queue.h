#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "platform/net/connection.h"

namespace orva::net {

// The bytes of one QUIC stream on their way out. Sends are written into packets in order; a send
// completes once all of its bytes are in packets, but its bytes stay here until the peer has
// acknowledged them, because a lost packet is sent again from the same memory.
class QuicSendQueue {
 public:
  using Completion = Connection::SendCompletion;

  void push(SendBuffer bytes, Completion completion);

  // The bytes not yet written, in stream order, in at most `pieces.size()` pieces; gives how many
  // pieces it filled.
  std::size_t unwritten(std::span<ByteView> pieces) const;
  bool hasUnwritten() const { return writtenEnd_ < end_; }

  // The stream took `count` more bytes. Gives the completions of the sends now wholly written,
  // in order (empty sends among them too).
  std::vector<Completion> wrote(std::size_t count);

  // The peer acknowledged the stream's bytes [offset, offset + length); acknowledgements come in
  // the order of the stream.
  void acknowledged(std::uint64_t offset, std::uint64_t length);

  // Empties the queue; gives the completions of the sends not wholly written, to be failed.
  std::vector<Completion> dropAll();

  // Bytes written into packets and not yet acknowledged.
  std::uint64_t unacknowledged() const { return writtenEnd_ - acknowledgedEnd_; }
  // Bytes handed to push() and not yet written.
  std::uint64_t unwrittenBytes() const { return end_ - writtenEnd_; }

 private:
  struct Piece {
    SendBuffer bytes;
    std::uint64_t start = 0;  // its first byte's offset in the stream
    Completion completion;
    bool completed = false;

    std::uint64_t end() const { return start + bytes.size(); }
  };

  std::vector<Completion> takeWrittenCompletions();

  std::deque<Piece> pieces_;
  std::size_t firstUncompleted_ = 0;  // index into pieces_
  std::uint64_t end_ = 0;
  std::uint64_t writtenEnd_ = 0;
  std::uint64_t acknowledgedEnd_ = 0;
};

}  // namespace orva::net
