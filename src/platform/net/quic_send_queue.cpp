#include "platform/net/quic_send_queue.h"

#include <algorithm>

namespace orva::net {

void QuicSendQueue::push(SendBuffer bytes, Completion completion) {
  const std::uint64_t start = end_;
  end_ += bytes.size();
  pieces_.push_back({std::move(bytes), start, std::move(completion), false});
}

std::size_t QuicSendQueue::unwritten(std::span<ByteView> pieces) const {
  std::size_t filled = 0;
  for (std::size_t index = firstUncompleted_; index < pieces_.size() && filled < pieces.size();
       ++index) {
    const Piece& piece = pieces_[index];
    if (piece.end() <= writtenEnd_) continue;
    const auto skip = static_cast<std::size_t>(std::max(writtenEnd_, piece.start) - piece.start);
    pieces[filled++] = ByteView(piece.bytes).subspan(skip);
  }
  return filled;
}

std::vector<QuicSendQueue::Completion> QuicSendQueue::wrote(std::size_t count) {
  writtenEnd_ = std::min(end_, writtenEnd_ + count);
  return takeWrittenCompletions();
}

std::vector<QuicSendQueue::Completion> QuicSendQueue::takeWrittenCompletions() {
  std::vector<Completion> done;
  while (firstUncompleted_ < pieces_.size() && pieces_[firstUncompleted_].end() <= writtenEnd_) {
    Piece& piece = pieces_[firstUncompleted_++];
    piece.completed = true;
    if (piece.completion) done.push_back(std::move(piece.completion));
  }
  return done;
}

void QuicSendQueue::acknowledged(std::uint64_t offset, std::uint64_t length) {
  acknowledgedEnd_ = std::min(writtenEnd_, std::max(acknowledgedEnd_, offset + length));
  while (!pieces_.empty() && pieces_.front().completed &&
         pieces_.front().end() <= acknowledgedEnd_) {
    pieces_.pop_front();
    --firstUncompleted_;
  }
}

std::vector<QuicSendQueue::Completion> QuicSendQueue::dropAll() {
  std::vector<Completion> cut;
  for (std::size_t index = firstUncompleted_; index < pieces_.size(); ++index) {
    if (pieces_[index].completion) cut.push_back(std::move(pieces_[index].completion));
  }
  pieces_.clear();
  firstUncompleted_ = 0;
  acknowledgedEnd_ = writtenEnd_ = end_;
  return cut;
}

}  // namespace orva::net
