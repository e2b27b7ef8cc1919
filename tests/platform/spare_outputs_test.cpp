/*
 * Checks the rules that decide which graphics output may be used as a spare one. A table puts a
 * single output through isSpare, available and pick together, so the three answers are held
 * against each other, and a last test gives pick several outputs to choose from. Each case starts
 * from a fresh output and changes only the fields it is about.
 */
#include "platform/spare_outputs.h"

#include <gmock/gmock.h>

namespace orva {
namespace {

using Output = SpareOutputs::Output;

// A dummy driver's output as it starts: nothing on it, nothing behind it.
Output fresh(std::uint32_t id) { return {.id = id, .crtcFree = true}; }

// Takes the output by value, so a change stays in the copy that is returned.
Output with(Output output, const std::function<void(Output&)>& change) {
  change(output);
  return output;
}

struct SpareCase {
  const char* name;
  Output output;
  bool spare;
  bool available;  // as the machine's only output
  // GoogleTest finds this when it prints a parameter, so a failure shows the case's name and not a
  // dump of the struct's bytes.
  friend void PrintTo(const SpareCase& tc, std::ostream* out) { *out << tc.name; }
};

class OneOutput : public testing::TestWithParam<SpareCase> {};

TEST_P(OneOutput, IsSpareAndMakesFittingPossibleAsItStands) {
  EXPECT_EQ(SpareOutputs::isSpare(GetParam().output), GetParam().spare);
  EXPECT_EQ(SpareOutputs::available({GetParam().output}), GetParam().available);
  // With one output to choose from, pick must return its id exactly when isSpare says yes.
  EXPECT_EQ(SpareOutputs::pick({GetParam().output}),
            GetParam().spare ? std::optional<std::uint32_t>(GetParam().output.id) : std::nullopt);
}

// The two answers differ in one row only, CarryingOursNow: that output is not spare, yet available
// is true for it.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OneOutput,
    testing::Values(SpareCase{"Fresh", fresh(1), true, true},
                    SpareCase{"ShowingAMode", with(fresh(1), [](Output& o) { o.showsMode = true; }),
                              false, false},
                    SpareCase{"InAnotherProgramsMonitor",
                              with(fresh(1), [](Output& o) { o.inMonitor = true; }), false, false},
                    SpareCase{"WithoutAFreeCrtc",
                              with(fresh(1), [](Output& o) { o.crtcFree = false; }), false, false},
                    SpareCase{"ConnectedNeverOurs",
                              with(fresh(1), [](Output& o) { o.connected = true; }), false, false},
                    SpareCase{"CarryingOursNow",
                              with(fresh(1),
                                   [](Output& o) {
                                     // A mode being shown and the lack of a free CRTC each rule
                                     // out an output in the rows above; with `carriesOurs` set
                                     // they do not make available false.
                                     o.showsMode = o.carriesOurs = o.connected = true;
                                     o.crtcFree = false;
                                     o.lastUse = 1;
                                   }),
                              false, true},
                    SpareCase{"OursBeforeAndNowCalledConnected",
                              with(fresh(1),
                                   [](Output& o) {
                                     // Being connected alone rules an output out, as in
                                     // ConnectedNeverOurs. A lastUse above zero, meaning ours was
                                     // on it before, outweighs that.
                                     o.connected = true;
                                     o.lastUse = 3;
                                   }),
                              true, true},
                    SpareCase{"OursBeforeAndNowAMonitorWithAnEdid",
                              with(fresh(1),
                                   [](Output& o) {
                                     // An EDID is what a monitor reports about itself, so here the
                                     // earlier use no longer counts and the output is left alone.
                                     o.connected = o.hasEdid = true;
                                     o.lastUse = 3;
                                   }),
                              false, false},
                    SpareCase{"OursBeforeAndNowInAnotherProgramsMonitor",
                              with(fresh(1),
                                   [](Output& o) {
                                     // Earlier use does not outweigh another program's monitor
                                     // either.
                                     o.connected = o.inMonitor = true;
                                     o.lastUse = 3;
                                   }),
                              false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpareOutputs, PicksTheOutputOursUsedLastBeforeOnesNeverUsed) {
  // Marked connected as well, so these outputs qualify only through their earlier use.
  const auto usedAt = [](std::uint32_t id, std::uint32_t use) {
    return with(fresh(id), [use](Output& o) {
      o.connected = true;
      o.lastUse = use;
    });
  };
  // The larger lastUse is the more recent: 7 beats 4, so id 3 wins although the unused id 1 comes
  // first in the list.
  EXPECT_EQ(SpareOutputs::pick({fresh(1), usedAt(2, 4), usedAt(3, 7), fresh(4)}), 3u);
  // Ids play no part in the choice: 5 is taken before 4 because it is listed first.
  EXPECT_EQ(SpareOutputs::pick({fresh(5), fresh(4)}), 5u) << "else the first in the server's order";
  EXPECT_EQ(SpareOutputs::pick({}), std::nullopt);
  EXPECT_FALSE(SpareOutputs::available({}));
}

}  // namespace
}  // namespace orva
