/*
 * Builds display states by hand and checks the plan SavedDisplayLayout makes to undo a fit, so no
 * X server is needed. A record starts from the state before the fit, note() adds what each step of
 * the fit made, switched or moved, and layoutFor() compares that record with a current state. The
 * plan holds differences: a CRTC that already stands as recorded is left out, which the exact list
 * comparisons rely on. Later cases take the record through JSON, renumbered modes and changes made
 * by other programs.
 */
#include "platform/x11/saved_display_layout.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "randr_state_samples.h"

namespace orva::x11 {
namespace {

using Samples = test::RandrStateSamples;
using testing::ElementsAre;
using testing::IsEmpty;

// The record of a fit that made "ORVA" on DUMMY1 and had DUMMY0 mirror it.
SavedDisplayLayout savedDummy() {
  // Both notes get the state from before the fit, as that is where a CRTC's earlier settings come
  // from. CRTC 64 is noted first and CRTC 63 second, so made.crtcs[1] is CRTC 63; a later test
  // indexes by that order.
  const auto state = Samples::dummy();
  auto saved = SavedDisplayLayout::of(":7", state, {});
  saved.note(state, {}, {{"ORVA 2342x1080", "ORVA 1171x540"}, {"ORVA"}, {"DUMMY1"}},
             {{Samples::kCrtc1, "ORVA 2342x1080", {"DUMMY1"}}}, {});
  // The empty list of made things takes nothing away from the first note: the plan still deletes
  // "ORVA".
  saved.note(state, {}, {}, {{Samples::kCrtc0, "1920x1080", {"DUMMY0"}}}, {});
  return saved;
}

// Gives null when the layout leaves that CRTC alone. The pointer leads into the layout's own
// vector, so the layout has to outlive it.
const RandrLayout::Crtc* crtcIn(const RandrLayout& layout, std::uint32_t id) {
  for (const auto& crtc : layout.crtcs) {
    if (crtc.id == id) return &crtc;
  }
  return nullptr;
}

// DUMMY2 showing 1920×1080 right of DUMMY0, as the user had it.
RandrState withSecondMonitor(RandrState state) {
  state.outputs[2].modes = {Samples::kFullHd};
  // Output and CRTC name each other, so both sides are set to keep the state consistent.
  state.outputs[2].crtc = Samples::kCrtc2;
  state.crtcs[2] = {
      Samples::kCrtc2,   3000, 0, 1920, 1080, Samples::kFullHd, RandrState::kRotationNormal,
      {Samples::kDummy2}};
  // The right edge is 3000 + 1920 = 4920. The gap after DUMMY0 keeps this place distinct from x =
  // 2342, where the fit moves the monitor later.
  state.screen = screenOfSize(state.screen, 4920, 1080);
  return state;
}

TEST(SavedDisplayLayout, RecordsEveryCrtcByNamesThatOutliveTheConnection) {
  const auto saved = savedDummy();
  EXPECT_EQ(saved.server, ":7");
  EXPECT_EQ(saved.screen, (RandrState::Screen{1920, 1080, 508, 286}));
  ASSERT_EQ(saved.crtcs.size(), 3u);
  EXPECT_EQ(saved.crtcs[0].modeName, "1920x1080");
  EXPECT_THAT(saved.crtcs[0].outputs, ElementsAre("DUMMY0"));
  // A CRTC that was off is recorded as well, with mode 0, so that undoing can switch it off again.
  EXPECT_EQ(saved.crtcs[1].mode, 0u);
  EXPECT_EQ(saved.primary, "DUMMY0");
  EXPECT_THAT(saved.monitors, IsEmpty()) << "the server's own monitors come back by themselves";
}

TEST(SavedDisplayLayout, ReadsBackWhatItWrote) {
  auto saved = savedDummy();
  // The scaling and both monitor lists are filled in by hand, so that a part lost on the way
  // through JSON shows as an inequality.
  saved.crtcs[0].transform = RandrLayout::Transform::fitting(2342, 1080, 1920, 1080);
  saved.monitors.push_back({"LEFT", true, 0, 0, 960, 1080, 254, 286, {"DUMMY0"}});
  saved.made.movedMonitors.push_back(saved.monitors.back());
  ASSERT_EQ(saved.made.crtcs.size(), 2u);
  EXPECT_EQ(SavedDisplayLayout::fromJson(saved.json()), saved);
}

TEST(SavedDisplayLayout, NotesHowACrtcWasBeforeItsFirstChangeAndWhatTheLastLeft) {
  auto saved = savedDummy();
  auto moved = Samples::mirrored();
  moved.crtcs[0].x = 500;
  // CRTC 63 was noted before at x = 0 and now stands at 500. Noting it again keeps the first
  // "before" and replaces what was left, so there are still two entries.
  saved.note(moved, {}, {}, {{Samples::kCrtc0, "1920x1080", {"DUMMY0", "DUMMY1"}}}, {});
  ASSERT_EQ(saved.made.crtcs.size(), 2u);
  EXPECT_EQ(saved.made.crtcs[1].before.x, 0) << "as before the first change";
  ASSERT_TRUE(saved.made.crtcs[1].left.has_value());
  EXPECT_THAT(saved.made.crtcs[1].left->outputs, ElementsAre("DUMMY0", "DUMMY1"));
}

TEST(SavedDisplayLayout, ARecordOfTheOlderVersionPutsEveryCrtcAndMonitorBack) {
  auto saved = SavedDisplayLayout::of(":7", Samples::dummy(), {});
  saved.made = {{"ORVA 2342x1080"}, {"ORVA"}, {"DUMMY1"}};
  saved.monitors.push_back({"LEFT", true, 0, 0, 960, 1080, 254, 286, {"DUMMY0"}});
  auto json = nlohmann::json::parse(saved.json());
  json["version"] = 1;
  // Without these two lists the reader falls back on the whole record: all three CRTCs and the
  // recorded monitor count as changed.
  json["made"].erase("crtcs");
  json["made"].erase("movedMonitors");
  const auto read = SavedDisplayLayout::fromJson(json.dump());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->made.crtcs.size(), 3u);
  EXPECT_EQ(read->made.movedMonitors, saved.monitors);

  auto state = withSecondMonitor(Samples::mirrored());
  const auto layout = read->layoutFor(state, {});
  // CRTC 63 already shows 1920×1080 at the origin and is left out. CRTC 65 was off when recorded,
  // so it goes off although it was switched on since.
  EXPECT_THAT(layout.crtcs, ElementsAre(RandrLayout::Crtc{Samples::kCrtc1, 0, 0, 0, 1, {}, {}},
                                        RandrLayout::Crtc{Samples::kCrtc2, 0, 0, 0, 1, {}, {}}))
      << "it knew no better than to put back the whole layout";
}

struct DamagedCase {
  const char* name;
  const char* text;
};

class SavedDisplayLayoutDamaged : public testing::TestWithParam<DamagedCase> {};

// Unusable text gives an empty optional, not an exception. Three of the texts carry version 1,
// which is accepted for older records, so it is their shape that rules them out.
TEST_P(SavedDisplayLayoutDamaged, IsNoRecord) {
  EXPECT_EQ(SavedDisplayLayout::fromJson(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SavedDisplayLayoutDamaged,
    testing::Values(DamagedCase{"Empty", ""}, DamagedCase{"CutShort", "{\"version\": 1, \"ser"},
                    DamagedCase{"OtherVersion", "{\"version\": 3}"},
                    DamagedCase{"MissingParts", "{\"version\": 1, \"server\": \":0\"}"},
                    DamagedCase{"WrongTypes",
                                "{\"version\": 1, \"server\": 5, \"screen\": [], \"crtcs\": {}}"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SavedDisplayLayout, PutsTheMirroredScreenBackAndTakesAwayWhatWasMade) {
  const auto state = Samples::mirrored();
  const auto layout = savedDummy().layoutFor(state, {});
  EXPECT_EQ(layout.screen, (RandrState::Screen{1920, 1080, 508, 286}));
  EXPECT_THAT(layout.crtcs, ElementsAre(RandrLayout::Crtc{Samples::kCrtc1, 0, 0, 0, 1, {}, {}}))
      << "DUMMY0 is where it was; our CRTC goes off";
  EXPECT_THAT(layout.deletedMonitors, ElementsAre("ORVA"));
  EXPECT_EQ(layout.primaryOutput, Samples::kDummy0);
  EXPECT_TRUE(savedDummy().madeIsPresent(state));
  EXPECT_FALSE(savedDummy().madeIsPresent(Samples::dummy())) << "a server started afresh";
}

TEST(SavedDisplayLayout, FindsModesByNameAndSetsBackATransformThatDiffers) {
  auto state = Samples::mirrored();
  state.crtcs[0].x = 100;
  const auto saved = savedDummy();
  // Current transforms are passed beside the state, paired with CRTC ids. This one scales
  // 2342×1080 onto a 1920×1080 mode, while the record has none, so the plan must go back to
  // identity.
  const std::vector<std::pair<std::uint32_t, RandrLayout::Transform>> scaled = {
      {Samples::kCrtc0, RandrLayout::Transform::fitting(2342, 1080, 1920, 1080)}};
  const auto layout = saved.layoutFor(state, scaled);
  const auto* dummy0 = crtcIn(layout, Samples::kCrtc0);
  ASSERT_NE(dummy0, nullptr);
  EXPECT_EQ(dummy0->x, 0);
  EXPECT_EQ(dummy0->transform, RandrLayout::Transform::identity());

  auto renumbered = state;
  // The new id goes in at all three places that use it. CRTC 63 still stands at x = 100, which
  // keeps it in the plan so that its mode can be checked.
  renumbered.modes[0].id = 0x99;
  renumbered.crtcs[0].mode = 0x99;
  renumbered.outputs[0].modes = {0x99};
  const auto again = saved.layoutFor(renumbered, {});
  dummy0 = crtcIn(again, Samples::kCrtc0);
  ASSERT_NE(dummy0, nullptr);
  EXPECT_EQ(dummy0->mode, 0x99u) << "a mode of the same name stands in for one whose id is gone";
}

TEST(SavedDisplayLayout, MovesAnotherProgramsMonitorBackUnlessItWasDeletedMeanwhile) {
  auto state = Samples::dummy();
  state.monitors.push_back({"LEFT", false, false, true, 0, 0, 960, 1080, 254, 286, {}});
  auto saved = SavedDisplayLayout::of(":7", state, {});
  // The last argument names monitors about to be moved; their geometry is taken from the state
  // given here, with x = 0.
  saved.note(state, {}, {}, {}, {"LEFT"});
  ASSERT_EQ(saved.made.movedMonitors.size(), 1u);

  state.monitors.back().x = 422;
  const auto moved = saved.layoutFor(state, {});
  ASSERT_EQ(moved.monitors.size(), 1u);
  EXPECT_EQ(moved.monitors[0].x, 0);

  // Once the monitor is gone from the current state, putting it back would recreate something
  // deleted on purpose.
  state.monitors.pop_back();
  EXPECT_THAT(saved.layoutFor(state, {}).monitors, IsEmpty());
}

// What other programs did during the fit stays as they left it.
struct OthersCase {
  const char* name;
  bool secondMonitorBefore;                    // DUMMY2 showed something when the fit began
  std::function<void(RandrState&)> meanwhile;  // what another program did during the fit
  std::vector<RandrLayout::Crtc> putBack;
  std::uint32_t screenWidth;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const OthersCase& tc, std::ostream* out) { *out << tc.name; }
};

class ChangesOfOthers : public testing::TestWithParam<OthersCase> {};

TEST_P(ChangesOfOthers, AreLeftAsTheyAreWhenOursAreUndone) {
  const auto before =
      GetParam().secondMonitorBefore ? withSecondMonitor(Samples::dummy()) : Samples::dummy();
  auto saved = SavedDisplayLayout::of(":7", before, {});
  saved.note(before, {}, {{"ORVA 2342x1080"}, {"ORVA"}, {"DUMMY1"}},
             {{Samples::kCrtc1, "ORVA 2342x1080", {"DUMMY1"}}}, {});
  // Lists what the fit leaves showing. CRTC 65 is noted only if it was on before, and that decides
  // whether undoing may touch it.
  std::vector<SavedDisplayLayout::Shown> fit = {{Samples::kCrtc0, "1920x1080", {"DUMMY0"}}};
  if (GetParam().secondMonitorBefore) fit.push_back({Samples::kCrtc2, "1920x1080", {"DUMMY2"}});
  saved.note(before, {}, {}, fit, {});

  auto state = Samples::mirrored();
  if (GetParam().secondMonitorBefore) {
    state = withSecondMonitor(state);
    state.crtcs[2].x = 2342;  // moved right of the phone-shaped desktop
  }
  // Runs after the fit's own changes are in place, so the state differs from what was noted just
  // by this program's doing.
  GetParam().meanwhile(state);
  const auto layout = saved.layoutFor(state, {});
  EXPECT_EQ(layout.crtcs, GetParam().putBack);
  EXPECT_EQ(layout.screen.width, GetParam().screenWidth);
  EXPECT_EQ(layout.screen.height, 1080u);
  EXPECT_THAT(layout.deletedMonitors, ElementsAre("ORVA"));
}

const RandrLayout::Crtc kOurCrtcOff{Samples::kCrtc1, 0, 0, 0, 1, {}, {}};

// Untouched, CRTC 65 goes from 2342 back to 3000 and the screen is 3000 + 1920 = 4920 wide.
// Switched off meanwhile, it no longer matches what the fit left, stays off, and 1920 is enough.
// Switched on meanwhile, it was not noted, so it stays, and the screen must be 4920 wide to hold
// it although 1920 was recorded.
INSTANTIATE_TEST_SUITE_P(
    Programs, ChangesOfOthers,
    testing::Values(
        OthersCase{
            "NoneMovesTheSecondMonitorBack",
            true,
            [](RandrState&) {},
            {kOurCrtcOff, {Samples::kCrtc2, Samples::kFullHd, 3000, 0, 1, {Samples::kDummy2}, {}}},
            4920},
        OthersCase{"SwitchedTheSecondMonitorOff",
                   true,
                   [](RandrState& state) {
                     state.crtcs[2].mode = 0;
                     state.crtcs[2].outputs.clear();
                     state.outputs[2].crtc = 0;
                   },
                   {kOurCrtcOff},
                   1920},
        OthersCase{"SwitchedAMonitorOn",
                   false,
                   [](RandrState& state) { state = withSecondMonitor(state); },
                   {kOurCrtcOff},
                   4920}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva::x11
