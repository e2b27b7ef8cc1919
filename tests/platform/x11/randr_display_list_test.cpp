/*
 * Checks how a RandR state read from a server becomes the list of displays the program works with:
 * ids, bounds, identities, mirror sets and the main display. The states are samples, some changed
 * by hand, so no server is needed. Because a state refers to itself in several places (outputs
 * name their CRTC, CRTCs and monitors name their outputs), the builders change those places
 * together. A parameterized suite covers mirror sets the user made, which have no virtual display
 * as their master.
 */
#include "platform/x11/randr_display_list.h"

#include <gmock/gmock.h>

#include "platform/x11/display_id.h"
#include "randr_state_samples.h"

namespace orva::x11 {
namespace {

using Samples = test::RandrStateSamples;
using testing::ElementsAre;

const std::uint32_t kDummy0 = DisplayId::ofName("DUMMY0");
const std::uint32_t kDummy2 = DisplayId::ofName("DUMMY2");
const std::uint32_t kOrva = DisplayId::ofName("ORVA");

// Keeps the list's order, so the ElementsAre checks below also fix the order of the entries.
std::vector<std::uint32_t> idsOf(const RandrDisplayList& list) {
  std::vector<std::uint32_t> ids;
  for (const auto& entry : list.entries) ids.push_back(entry.display.id);
  return ids;
}

TEST(RandrDisplayList, ListsEachActiveMonitorByTheIdOfItsName) {
  const auto list = RandrDisplayList::of(Samples::dummy());
  ASSERT_THAT(idsOf(list), ElementsAre(kDummy0));
  const auto& dummy = list.entries[0].display;
  EXPECT_EQ(list.mainID, kDummy0);
  EXPECT_EQ(dummy.bounds, (DisplayServices::Bounds{0, 0, 1920, 1080}));
  ASSERT_TRUE(dummy.mode.has_value());
  EXPECT_EQ(dummy.mode->id, Samples::kFullHd);
  EXPECT_EQ(dummy.mode->pixelWidth, dummy.mode->width) << "points are pixels";
  EXPECT_EQ(dummy.vendor, 0u);
  // This sample has no EDID to identify the monitor by, so the identifier is made from the
  // output's name.
  EXPECT_EQ(dummy.uuid, RandrDisplayList::uuidOf("output DUMMY0"));
  EXPECT_FALSE(dummy.inMirrorSet);
}

TEST(RandrDisplayList, ReadsOurVirtualDisplaysIdentityFromItsOutputsMark) {
  const auto list = RandrDisplayList::of(Samples::withVirtual());
  ASSERT_THAT(idsOf(list), ElementsAre(kDummy0, kOrva));
  const auto* ours = list.find(kOrva);
  EXPECT_TRUE(ours->ours);
  EXPECT_EQ(ours->display.vendor, 0x5E29u);
  EXPECT_EQ(ours->display.model, 1u);
  EXPECT_EQ(ours->display.serial, 1u);
  // Vendor, model and serial are written as upper-case hexadecimal of 4, 4 and 8 digits, and the
  // identifier is made from that text.
  EXPECT_EQ(ours->display.uuid, RandrDisplayList::uuidOf("5E29-0001-00000001"));
  EXPECT_EQ(ours->display.mode->id, Samples::kPhone);
  EXPECT_EQ(ours->display.bounds, (DisplayServices::Bounds{1920, 0, 2342, 1080}));
  EXPECT_EQ(list.mainID, kDummy0);
}

TEST(RandrDisplayList, AMonitorJoiningOurMonitorMirrorsItsVirtualDisplay) {
  const auto list = RandrDisplayList::of(Samples::mirrored());
  // Both ids must be present before the two find() results are used without a null check.
  ASSERT_THAT(idsOf(list), ElementsAre(kDummy0, kOrva));
  const auto* dummy = list.find(kDummy0);
  const auto* ours = list.find(kOrva);
  // A mirror names its master's id here; the master itself holds 0. Both count as members of the
  // set.
  EXPECT_EQ(dummy->display.mirrors, kOrva);
  EXPECT_TRUE(dummy->display.inMirrorSet);
  // The mirror still reports its own 1920x1080 mode, not the master's larger area.
  EXPECT_EQ(dummy->display.bounds, (DisplayServices::Bounds{0, 0, 1920, 1080}));
  EXPECT_EQ(dummy->display.mode->id, Samples::kFullHd);
  // DUMMY0 has joined ORVA's monitor and so is not a monitor by itself, though it stays in the
  // list as a display.
  EXPECT_FALSE(dummy->isMonitor);
  EXPECT_EQ(ours->display.mirrors, 0u);
  EXPECT_TRUE(ours->display.inMirrorSet);
  EXPECT_EQ(list.mainID, kOrva) << "the monitor the desktop sees as primary";
}

// DUMMY2 turned on at DUMMY0's origin, as `xrandr --output DUMMY2 --same-as DUMMY0` does.
RandrState sameOrigin(std::uint32_t primary) {
  RandrState state = Samples::dummy();
  state.primaryOutput = primary;
  // The CRTC and the output must name each other, or the state would describe something no server
  // reports.
  state.crtcs[2] = {
      Samples::kCrtc2,   0, 0, 1920, 1080, Samples::kFullHd, RandrState::kRotationNormal,
      {Samples::kDummy2}};
  state.outputs[2].crtc = Samples::kCrtc2;
  state.outputs[2].connected = true;
  // With primary 0 neither this monitor nor the one added below is marked primary, which gives the
  // case without any primary.
  state.monitors[0].primary = primary == Samples::kDummy0;
  state.monitors.push_back({"DUMMY2",
                            primary == Samples::kDummy2,
                            true,
                            true,
                            0,
                            0,
                            1920,
                            1080,
                            508,
                            286,
                            {Samples::kDummy2}});
  return state;
}

// DUMMY2 on DUMMY0's CRTC: one automatic monitor shows both.
RandrState sharedCrtc(std::uint32_t primary) {
  RandrState state = Samples::dummy();
  state.primaryOutput = primary;
  // Here the two outputs share a CRTC and a single monitor lists both, yet two displays are
  // expected. Just the primary output differs between the cases built from this state.
  state.crtcs[0].outputs = {Samples::kDummy0, Samples::kDummy2};
  state.outputs[2].crtc = Samples::kCrtc0;
  state.outputs[2].connected = true;
  state.monitors[0].outputs = {Samples::kDummy0, Samples::kDummy2};
  return state;
}

// The master and mirror are the ids expected for the state, whichever of the two outputs was
// switched on first.
struct MirrorSetCase {
  const char* name;
  RandrState state;
  std::uint32_t master;
  std::uint32_t mirror;
};

class RandrUsersMirrorSet : public testing::TestWithParam<MirrorSetCase> {};

TEST_P(RandrUsersMirrorSet, IsMasteredByThePrimaryElseTheLowestId) {
  const auto list = RandrDisplayList::of(GetParam().state);
  ASSERT_EQ(list.entries.size(), 2u);
  const auto* master = list.find(GetParam().master);
  const auto* mirror = list.find(GetParam().mirror);
  // The pointers are used right after, so a missing display has to end the test here.
  ASSERT_NE(master, nullptr);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(master->display.mirrors, 0u);
  EXPECT_TRUE(master->display.inMirrorSet);
  EXPECT_EQ(mirror->display.mirrors, GetParam().master);
  EXPECT_TRUE(mirror->display.inMirrorSet);
}

// Ids are derived from names, so which of the two is lower can't be read from the output numbers.
// Taking the minimum and maximum keeps the case without a primary right either way.
const std::uint32_t kLower = std::min(kDummy0, kDummy2);
const std::uint32_t kHigher = std::max(kDummy0, kDummy2);

INSTANTIATE_TEST_SUITE_P(
    Sets, RandrUsersMirrorSet,
    testing::Values(
        MirrorSetCase{"SameOriginPrimaryFirst", sameOrigin(Samples::kDummy0), kDummy0, kDummy2},
        MirrorSetCase{"SameOriginPrimarySecond", sameOrigin(Samples::kDummy2), kDummy2, kDummy0},
        MirrorSetCase{"SameOriginNoPrimary", sameOrigin(0), kLower, kHigher},
        MirrorSetCase{"SharedCrtcPrimaryFirst", sharedCrtc(Samples::kDummy0), kDummy0, kDummy2},
        MirrorSetCase{"SharedCrtcPrimarySecond", sharedCrtc(Samples::kDummy2), kDummy2, kDummy0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(RandrDisplayList, AMonitorAnotherClientSpansOverOutputsIsOneDisplay) {
  RandrState state = sameOrigin(Samples::kDummy0);
  // Moving DUMMY2 right of DUMMY0 undoes the common origin: two areas of 1920 columns make the
  // 3840 of WALL, and neither mirrors the other.
  state.crtcs[2].x = 1920;
  state.monitors = {{"WALL",
                     true,
                     false,
                     true,
                     0,
                     0,
                     3840,
                     1080,
                     1016,
                     286,
                     {Samples::kDummy0, Samples::kDummy2}}};
  const auto list = RandrDisplayList::of(state);
  // The id comes from the monitor's name, not from either of its outputs.
  ASSERT_THAT(idsOf(list), ElementsAre(DisplayId::ofName("WALL")));
  EXPECT_FALSE(list.entries[0].display.inMirrorSet);
  EXPECT_EQ(list.entries[0].crtcs.size(), 2u) << "it moves as a whole";
}

TEST(RandrDisplayList, LeavesOutMonitorsThatShowNowhereAndReadsARealMonitorsEdid) {
  RandrState state = Samples::dummy();
  // With an EDID the identity comes from it, and the identifier text follows the same pattern as
  // for a virtual display instead of using the output's name.
  state.outputs[0].edid = Edid::Identity{0x10AC, 0xA0C2, 0x4C303031};
  state.monitors.push_back({"OFF", false, false, false, 0, 0, 800, 600, 0, 0, {Samples::kDummy1}});
  const auto list = RandrDisplayList::of(state);
  ASSERT_THAT(idsOf(list), ElementsAre(kDummy0));
  const auto& dummy = list.entries[0].display;
  EXPECT_EQ(dummy.vendor, 0x10ACu);
  EXPECT_EQ(dummy.model, 0xA0C2u);
  EXPECT_EQ(dummy.serial, 0x4C303031u);
  EXPECT_EQ(dummy.uuid, RandrDisplayList::uuidOf("10AC-A0C2-4C303031"));
}

TEST(RandrDisplayList, MakesUuidTextsThatStayAndDiffer) {
  const auto uuid = RandrDisplayList::uuidOf("output DUMMY0");
  EXPECT_EQ(uuid.size(), 36u);
  // In the 36-character form, 8 digits, a dash, 4 digits and a dash take indexes 0 to 13, so index
  // 14 is the version digit.
  EXPECT_EQ(uuid[14], '8') << "a name-based identifier";
  EXPECT_EQ(uuid, RandrDisplayList::uuidOf("output DUMMY0"));
  EXPECT_NE(uuid, RandrDisplayList::uuidOf("output DUMMY1"));
}

}  // namespace
}  // namespace orva::x11
