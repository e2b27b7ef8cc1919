/*
 * Types texts through TextTyping into a fake that records each key event, each lending of spare
 * keys and the end of typing as one line. The typing runs on a serial queue whose timers follow a
 * manual clock, so a test decides exactly when a wait is over. Most tests start a text, advance
 * the clock, let the queue settle and then take the recorded lines, which also empties the record.
 * `done` counts completions, and a cancelled text must not add one.
 */
#include "media/text_typing.h"

#include <gmock/gmock.h>

#include "fake_input_events.h"
#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Fake = test::FakeInputEvents;
using test::keyLine;
using test::letterDown;
using test::letterUp;

using namespace std::chrono_literals;

class TextTypingTest : public testing::Test {
 protected:
  // Empties the record, so that a test sees no lines left from the setup.
  TextTypingTest() { events->take(); }

  // Starts typing on the queue; the timers of the typing run only as the test moves time.
  void start(std::string text) {
    // Waits for the queue, so whatever is typed without a timer is already recorded when this
    // returns.
    queue->sync([&] { typing->type(text, [this] { ++done; }); });
  }

  // Runs `work` on the typing queue between two slices of the text being typed. Called on the
  // queue right after the text began: the first slice is typed at once and each slice posts the
  // next as it ends, so `work` comes after the second slice, whatever the test thread is doing.
  // (Asked from the test thread, the answer would depend on how far the queue's thread got.)
  void askBetweenSlices(std::function<void()> work) { queue->async(std::move(work)); }

  // For texts that finish within ten virtual seconds. It checks that completion was reported
  // exactly once, then resets the count so that a test could type again.
  std::vector<std::string> typed(std::string text) {
    start(std::move(text));
    clock->advance(10s);
    clock->settle();
    EXPECT_EQ(done, 1);
    done = 0;
    return events->take();
  }

  // The order of these members matters: the queue and the injector need the clock, and the typing
  // needs both of them.
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("typing test", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<Fake> events = std::make_shared<Fake>();
  std::shared_ptr<InputInjector> injector = std::make_shared<InputInjector>(events, clock);
  std::shared_ptr<TextTyping> typing = TextTyping::make(queue, injector);
  int done = 0;
};

// Spare keys are counted from 0 here; the first one is printed as 240 in the "lend" lines.
std::string lentDown(int spare) { return keyLine(Fake::kFirstSpare + spare, true); }
std::string lentUp(int spare) { return keyLine(Fake::kFirstSpare + spare, false); }

TEST_F(TextTypingTest, TypesCharactersOnTheirKeysWithShiftWhereNeeded) {
  // Shift is pressed and released for each character that needs it, even when two such characters
  // are neighbours.
  EXPECT_THAT(
      typed("aB!"),
      ElementsAre(letterDown('a'), letterUp('a'), keyLine(Fake::kShiftL, true), letterDown('b'),
                  letterUp('b'), keyLine(Fake::kShiftL, false), keyLine(Fake::kShiftL, true),
                  letterDown('1'), letterUp('1'), keyLine(Fake::kShiftL, false), "finish typing"));
}

TEST_F(TextTypingTest, LendsSpareKeysToCharactersNoKeyGives) {
  // All four characters are lent in one go before the first press. é keeps its Latin-1 value 0xe9,
  // while the euro sign U+20AC becomes 0x1000000 + 0x20ac = 0x10020ac.
  EXPECT_THAT(typed("가é€😀"),
              ElementsAre("lend 240=0x100ac00 241=0xe9 242=0x10020ac 243=0x101f600", lentDown(0),
                          lentUp(0), lentDown(1), lentUp(1), lentDown(2), lentUp(2), lentDown(3),
                          lentUp(3), "finish typing"))
      << "the euro sign sits on AltGr, out of Shift's reach";
}

TEST_F(TextTypingTest, TypesEachCodePointOfACombinedCharacter) {
  // An "e" with a combining acute accent, and a family of three joined emoji.
  EXPECT_THAT(
      typed("e\u0301👨‍👩‍👧"),
      ElementsAre("lend 240=0x1000301 241=0x101f468 242=0x100200d 243=0x101f469", letterDown('e'),
                  letterUp('e'), lentDown(0), lentUp(0), lentDown(1), lentUp(1), lentDown(2),
                  lentUp(2), lentDown(3), lentUp(3), lentDown(2), lentUp(2), "lend 240=0x101f467",
                  lentDown(0), lentUp(0), "finish typing"));
}

TEST_F(TextTypingTest, LendsKeysAgainOnlyOnceTheLastOnesWereRead) {
  // With a single spare key the two syllables cannot be lent together, which forces a second
  // round. The "a" needs no lending and goes out in the first one.
  events->spareKeys = 1;
  start("가a나");
  EXPECT_THAT(events->take(), ElementsAre("lend 240=0x100ac00"));
  // Stopping at 19 ms and then adding 1 ms pins the wait to 20 ms from both sides.
  clock->advance(19ms);
  clock->settle();
  EXPECT_THAT(events->take(), IsEmpty()) << "the map change is still being read";
  clock->advance(1ms);
  clock->settle();
  EXPECT_THAT(events->take(), ElementsAre(lentDown(0), lentUp(0), letterDown('a'), letterUp('a')));
  clock->advance(19ms);
  clock->settle();
  EXPECT_THAT(events->take(), IsEmpty()) << "the key pressed is still being read";
  clock->advance(1ms);
  clock->settle();
  EXPECT_THAT(events->take(), ElementsAre("lend 240=0x100b098"));
  // Two waits in one step: 20 ms until the new mapping counts as read, and 20 ms after the press
  // before the keys are given back.
  clock->advance(40ms);
  clock->settle();
  EXPECT_THAT(events->take(), ElementsAre(lentDown(0), lentUp(0), "finish typing"));
  EXPECT_EQ(done, 1);
}

TEST_F(TextTypingTest, GivesTheLentKeysBackOnlyOnceTheirPressesWereRead) {
  start("가");
  EXPECT_THAT(events->take(), ElementsAre("lend 240=0x100ac00"));
  clock->advance(20ms);
  clock->settle();
  EXPECT_THAT(events->take(), ElementsAre(lentDown(0), lentUp(0)));
  // Ending at once would take the key's meaning away while its press may still be unread, so the
  // end waits 20 ms as well.
  clock->advance(19ms);
  clock->settle();
  EXPECT_THAT(events->take(), IsEmpty()) << "the key pressed is still being read";
  clock->advance(1ms);
  clock->settle();
  EXPECT_THAT(events->take(), ElementsAre("finish typing"));
  EXPECT_EQ(done, 1);
}

TEST_F(TextTypingTest, AThousandSyllablesNeedOneLentKey) {
  const std::string text = [] {
    std::string syllables;
    for (int i = 0; i < 1000; ++i) syllables += "가";
    return syllables;
  }();
  const auto lines = typed(text);
  // One lending, 1000 presses, 1000 releases and the end make 2002 lines, so the key stays lent
  // from slice to slice.
  ASSERT_EQ(lines.size(), 2002u);
  EXPECT_EQ(lines.front(), "lend 240=0x100ac00");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lentDown(0)), 1000);
  EXPECT_EQ(lines.back(), "finish typing");
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(TextTypingTest, ALongTextGivesTheQueueBackBetweenSlicesAndArrivesWhole) {
  const std::string text = repeated("ab", 1000);
  std::size_t linesWhenAsked = 0;
  queue->sync([&] {
    typing->type(text, [this] { ++done; });
    askBetweenSlices([&] { linesWhenAsked = events->take().size(); });
  });
  // The clock is never advanced here: without lent keys the slices follow each other on the queue,
  // with no timer between them.
  clock->settle();
  EXPECT_GT(linesWhenAsked, 0u);
  // 2000 characters make 4000 key lines. Both bounds are strict, so the question must have been
  // answered in the middle of the text.
  EXPECT_LT(linesWhenAsked, 2 * text.size()) << "other work ran while the text was typed";
  const auto rest = events->take();
  // The two parts together hold every key line plus the end, so nothing was lost or typed twice.
  EXPECT_EQ(linesWhenAsked + rest.size(), 2 * text.size() + 1);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "finish typing");
  // The last three lines are the press of "b", its release and the end, so the press is third from
  // the back.
  EXPECT_EQ(rest[rest.size() - 3], letterDown('b')) << "in order to the last character";
  EXPECT_EQ(done, 1);
}

TEST_F(TextTypingTest, LooksEachCharacterOfASliceUpOnce) {
  const std::string text = repeated("aB가", 200);  // several slices, each with a shifted letter
  // Starts the count at zero, so that only the lookups of this text are measured.
  events->lookups = 0;
  const auto lines = typed(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "lend 240=0x100ac00");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), letterDown('b')), 200);
  // A lookup per character would make at least 600. At four per slice, the limit leaves room for
  // up to 14 slices.
  EXPECT_LT(events->lookups, 60) << "each slice looks up its three characters and Shift once";
}

TEST_F(TextTypingTest, CancellingBetweenSlicesDropsTheRest) {
  queue->sync([&] {
    typing->type(repeated("a", 2000), [this] { ++done; });
    // Queued together with the start, so the cancel lands after some slices were typed and before
    // the text is through.
    askBetweenSlices([&] { typing->cancel(); });
  });
  clock->settle();
  const auto typedBefore = events->take();
  ASSERT_FALSE(typedBefore.empty());
  EXPECT_EQ(typedBefore.back(), "finish typing");
  // The whole text would make 4000 key lines, so fewer lines show that the rest was dropped, even
  // counting the end line.
  EXPECT_LT(typedBefore.size(), 4000u);
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(events->take(), IsEmpty()) << "no slice after the cancel";
  EXPECT_EQ(done, 0);
}

TEST_F(TextTypingTest, CancellingDropsTheRestAndGivesTheKeysBack) {
  start("가나다");
  // Throws away the lending, which leaves the typing waiting on its timer with no key pressed yet.
  events->take();
  queue->sync([&] { typing->cancel(); });
  // The keys go back at once, without the 20 ms wait of a normal end.
  EXPECT_THAT(events->take(), ElementsAre("finish typing"));
  // Moves well past the timer that was pending at the cancel: it must no longer type anything.
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(events->take(), IsEmpty());
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(typing->busy());
}

TEST_F(TextTypingTest, CharactersNoKeyGivesAreLostWhenNoKeyIsSpare) {
  // The lending is still recorded, but with no keys in it. The syllable is skipped and its
  // neighbours are typed as usual.
  events->spareKeys = 0;
  EXPECT_THAT(typed("a가b"), ElementsAre("lend", letterDown('a'), letterUp('a'), letterDown('b'),
                                         letterUp('b'), "finish typing"));
}

TEST_F(TextTypingTest, LineBreaksAndTabsAreTheirKeysAndOtherControlsAreDropped) {
  const std::string returnDown = keyLine(Fake::kReturn, true);
  const std::string returnUp = keyLine(Fake::kReturn, false);
  // "\r\n" counts as one Return and the next "\n" as another, so two Returns come out of three
  // characters. The bell and the delete character yield nothing.
  EXPECT_THAT(typed(std::string("\r\n\n\t\x07\x7f", 6)),
              ElementsAre(returnDown, returnUp, returnDown, returnUp, keyLine(Fake::kTab, true),
                          keyLine(Fake::kTab, false), "finish typing"));
}

TEST_F(TextTypingTest, MalformedBytesBecomeReplacementCharacters) {
  // A lead byte without its continuation, and an encoded surrogate.
  EXPECT_THAT(typed("a\xC3x\xED\xA0\x80"),
              ElementsAre("lend 240=0x100fffd", letterDown('a'), letterUp('a'), lentDown(0),
                          lentUp(0), letterDown('x'), letterUp('x'), lentDown(0), lentUp(0),
                          lentDown(0), lentUp(0), lentDown(0), lentUp(0), "finish typing"));
}

TEST_F(TextTypingTest, ThePhonesHeldModifiersDoNotTakePart) {
  // A held Command arrives on this desktop as the left Control key, which would turn the typed "a"
  // into a shortcut.
  queue->sync([&] { injector->key(55, true, ModifierFlags{ModifierFlags::command}, false); });
  events->take();
  // Control is released before the first letter and pressed again after the end, so the phone's
  // key still counts as held.
  EXPECT_THAT(typed("a"),
              ElementsAre(keyLine(Fake::kControlL, false), letterDown('a'), letterUp('a'),
                          "finish typing", keyLine(Fake::kControlL, true)));
  EXPECT_EQ(injector->heldModifiers(), ModifierFlags{ModifierFlags::command});
}

struct KeysymCase {
  char32_t character;
  // Nothing when the character is a control that is not typed.
  std::optional<std::uint32_t> keysym;
};

TEST(TextTypingKeysymTest, LatinOneIsItselfAndTheRestIsUnicode) {
  // Printable ASCII and Latin-1 from 0xa0 to 0xff keep their value; above that 0x1000000 is added,
  // so U+0100 becomes 0x1000100. Both line break characters share the Return keysym.
  const KeysymCase cases[] = {{U'a', 0x61},
                              {U'~', 0x7e},
                              {U'\u00a0', 0xa0},
                              {U'é', 0xe9},
                              {U'ÿ', 0xff},
                              {U'Ā', 0x1000100},
                              {U'가', 0x100ac00},
                              {U'😀', 0x101f600},
                              {U'\n', 0xff0d},
                              {U'\r', 0xff0d},
                              {U'\t', 0xff09},
                              {U'\x1b', std::nullopt},
                              {U'\x7f', std::nullopt},
                              {U'\u0085', std::nullopt}};
  for (const KeysymCase& c : cases) {
    // The cast prints the code point as a number; a char32_t cannot be streamed directly.
    EXPECT_EQ(TextTyping::keysymFor(c.character), c.keysym)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
  }
}

}  // namespace
}  // namespace orva
