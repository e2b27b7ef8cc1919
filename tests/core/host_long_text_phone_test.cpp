// A long text from the phone, typed on the real X server through XTEST, leaves the session free
// between slices: pings are answered and the changing screen keeps reaching the phone while the
// text goes in, and it arrives whole and in order.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "input_from_phone.h"

// Last: Xlib defines macros (None, Status, ClientMessage) that would rename what the headers above
// declare.
#include "environment/x_test_client.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::IsEmpty;
using Recorder = test::InputFromPhone::Recorder;

struct LongTextCase {
  const char* name;
  std::string piece;
  int times;
  friend void PrintTo(const LongTextCase& tc, std::ostream* out) { *out << tc.name; }
};

class LongTextFromPhone : public test::InputFromPhone,
                          public testing::WithParamInterface<LongTextCase> {
 protected:
  // The bytes of text typed so far.
  std::size_t typedSoFar() {
    std::size_t typed = 0;
    recorder->waitFor([&](const std::vector<Recorder::Event>& events) {
      typed = Recorder::textOf(events).size();
      return true;
    });
    return typed;
  }
  std::size_t framesSoFar() const {
    const auto messages = phone->messages();
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [](const HostMessage& message) {
          return std::holds_alternative<host::VideoFrameMessage>(message);
        }));
  }
};

TEST_P(LongTextFromPhone, KeepsPingsAnsweredAndFramesFlowingAndArrivesWholeInOrder) {
  std::string text;
  for (int i = 0; i < GetParam().times; ++i) text += GetParam().piece;
  x11::test::XTestClient painter(display->displayName());
  ASSERT_TRUE(painter.connected());
  const auto canvas = painter.paintWindow({100, 100, 200, 200}, 0x000000);

  send(client::Text{text});
  const auto framesBefore = framesSoFar();
  std::vector<std::chrono::milliseconds> answers;
  std::size_t typedAtFirstPong = 0;
  for (std::uint64_t ping = 1; ping <= 20; ++ping) {
    painter.fill(canvas, {0, 0, 200, 200}, ping % 2 == 0 ? 0x000000 : 0xFFFFFF);
    const auto sent = std::chrono::steady_clock::now();
    send(client::Ping{ping});
    const auto pong = phone->waitFor<host::Pong>(
        5s, [ping](const host::Pong& answer) { return answer.value == ping; });
    ASSERT_TRUE(pong.has_value()) << "ping " << ping;
    answers.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent));
    if (ping == 1) typedAtFirstPong = typedSoFar();
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_LT(typedAtFirstPong, text.size()) << "the pings came while the text was being typed";
  // A ping is answered within 100 ms; this sanitized build, run beside the rest of the suite,
  // now and then loses the processor for longer on its own, far below the seconds a text used to
  // hold the session.
  std::sort(answers.begin(), answers.end());
  EXPECT_LT(answers[answers.size() / 2], 100ms) << "the median ping";
  EXPECT_LT(answers.back(), 500ms) << "the slowest ping took " << answers.back().count() << " ms";
  EXPECT_GE(framesSoFar() - framesBefore, 5u) << "frames kept coming";
  EXPECT_EQ(Recorder::textOf(inputSoFar()), text);
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LongTextFromPhone,
    testing::Values(LongTextCase{"SixtyThousandLatinCharacters",
                                 "The quick brown fox, 12 JUMPS over the lazy dog! ", 1225},
                    LongTextCase{"AThousandSyllables", "가", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
