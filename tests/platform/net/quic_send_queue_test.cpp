// The bytes of a QUIC stream on their way out: sends complete once wholly written into packets,
// in order, and their bytes stay until the peer acknowledges them (a lost packet is sent again
// from the same memory).
#include "platform/net/quic_send_queue.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/net/quic_receive_buffer.h"

namespace orva::net {
namespace {

SendBuffer bytesOf(std::string_view text) { return SendBuffer(text.begin(), text.end()); }

std::string textOfPieces(const QuicSendQueue& queue, std::size_t room = 16) {
  std::vector<ByteView> pieces(room);
  const std::size_t count = queue.unwritten(pieces);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += std::string(textOf(pieces[i]));
  return text;
}

// Pushes the sends, each completion noting its name when called.
struct Recorded {
  QuicSendQueue queue;
  std::vector<std::string> completed;

  void push(std::string_view text, std::string name) {
    queue.push(bytesOf(text),
               [this, name](const std::optional<NetError>&) { completed.push_back(name); });
  }
  void run(std::vector<QuicSendQueue::Completion> done) {
    for (auto& completion : done) completion(std::nullopt);
  }
};

TEST(QuicSendQueue, SendsCompleteInOrderOnceWhollyWrittenWhateverThePacketBoundaries) {
  struct Case {
    std::vector<std::size_t> writes;  // bytes each packet took
    std::vector<std::vector<std::string>> completedAfter;
  };
  // "abc" then "" then "defgh": the empty send completes as soon as the one before it has.
  const std::vector<Case> cases = {
      {{8}, {{"abc", "empty", "defgh"}}},
      {{2, 1, 5}, {{}, {"abc", "empty"}, {"abc", "empty", "defgh"}}},
      {{3, 4, 1}, {{"abc", "empty"}, {"abc", "empty"}, {"abc", "empty", "defgh"}}},
      {{1, 1, 1, 1, 1, 1, 1, 1},
       {{},
        {},
        {"abc", "empty"},
        {"abc", "empty"},
        {"abc", "empty"},
        {"abc", "empty"},
        {"abc", "empty"},
        {"abc", "empty", "defgh"}}},
  };
  for (const auto& testCase : cases) {
    Recorded recorded;
    recorded.push("abc", "abc");
    recorded.push("", "empty");
    recorded.push("defgh", "defgh");
    for (std::size_t i = 0; i < testCase.writes.size(); ++i) {
      recorded.run(recorded.queue.wrote(testCase.writes[i]));
      EXPECT_EQ(recorded.completed, testCase.completedAfter[i])
          << "after write " << i << " of " << testCase.writes.size();
    }
    EXPECT_FALSE(recorded.queue.hasUnwritten());
  }
}

TEST(QuicSendQueue, OffersTheUnwrittenBytesFromWhereTheLastPacketStopped) {
  QuicSendQueue queue;
  queue.push(bytesOf("hello "), nullptr);
  queue.push(bytesOf("quic "), nullptr);
  queue.push(bytesOf("stream"), nullptr);
  EXPECT_EQ(textOfPieces(queue), "hello quic stream");
  queue.wrote(8);
  EXPECT_EQ(textOfPieces(queue), "ic stream");
  EXPECT_EQ(textOfPieces(queue, 1), "ic ") << "no more pieces than there is room for";
  queue.wrote(9);
  EXPECT_EQ(textOfPieces(queue), "");
  EXPECT_EQ(queue.unwrittenBytes(), 0u);
}

TEST(QuicSendQueue, KeepsWrittenBytesUntilTheyAreAcknowledged) {
  Recorded recorded;
  recorded.push("0123456789", "first");
  recorded.push("abcdefghij", "second");
  recorded.run(recorded.queue.wrote(15));
  EXPECT_EQ(recorded.completed, std::vector<std::string>{"first"});
  EXPECT_EQ(recorded.queue.unacknowledged(), 15u);

  recorded.queue.acknowledged(0, 4);
  EXPECT_EQ(recorded.queue.unacknowledged(), 11u);
  recorded.queue.acknowledged(4, 11);
  EXPECT_EQ(recorded.queue.unacknowledged(), 0u);
  EXPECT_EQ(textOfPieces(recorded.queue), "fghij") << "the unwritten rest is still there";

  recorded.run(recorded.queue.wrote(5));
  recorded.queue.acknowledged(15, 5);
  EXPECT_EQ(recorded.completed, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(recorded.queue.unacknowledged(), 0u);
}

TEST(QuicSendQueue, DroppingGivesBackOnlyTheSendsNotWhollyWritten) {
  Recorded recorded;
  recorded.push("done", "done");
  recorded.push("half", "half");
  recorded.push("none", "none");
  recorded.run(recorded.queue.wrote(6));
  auto cut = recorded.queue.dropAll();
  recorded.run(std::move(cut));
  EXPECT_EQ(recorded.completed, (std::vector<std::string>{"done", "half", "none"}));
  EXPECT_FALSE(recorded.queue.hasUnwritten());
  EXPECT_EQ(recorded.queue.unacknowledged(), 0u);
}

TEST(QuicReceiveBuffer, TakesExactlyWhatIsAskedAcrossWhatArrivedSeparately) {
  QuicReceiveBuffer buffer;
  buffer.append(viewOf("fra"));
  buffer.append(viewOf(""));
  buffer.append(viewOf("me-one"));
  buffer.append(viewOf("|two"));
  EXPECT_EQ(buffer.size(), 13u);
  EXPECT_EQ(textOf(buffer.take(5)), "frame");
  EXPECT_EQ(textOf(buffer.take(4)), "-one");
  EXPECT_EQ(textOf(buffer.take(0)), "");
  EXPECT_EQ(textOf(buffer.take(4)), "|two");
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace orva::net
