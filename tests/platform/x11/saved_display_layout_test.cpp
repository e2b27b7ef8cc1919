#include "platform/x11/saved_display_layout.h"

#include <gmock/gmock.h>

#include "randr_state_samples.h"

namespace orva::x11 {
namespace {

using Samples = test::RandrStateSamples;
using testing::ElementsAre;
using testing::IsEmpty;

SavedDisplayLayout savedDummy() {
  auto saved = SavedDisplayLayout::of(":7", Samples::dummy(), {});
  saved.made = {{"ORVA 2342x1080", "ORVA 1171x540"}, {"ORVA"}, {"DUMMY1"}};
  return saved;
}

TEST(SavedDisplayLayout, RecordsEveryCrtcByNamesThatOutliveTheConnection) {
  const auto saved = savedDummy();
  EXPECT_EQ(saved.server, ":7");
  EXPECT_EQ(saved.screen, (RandrState::Screen{1920, 1080, 508, 286}));
  ASSERT_EQ(saved.crtcs.size(), 3u);
  EXPECT_EQ(saved.crtcs[0].modeName, "1920x1080");
  EXPECT_THAT(saved.crtcs[0].outputs, ElementsAre("DUMMY0"));
  EXPECT_EQ(saved.crtcs[1].mode, 0u);
  EXPECT_EQ(saved.primary, "DUMMY0");
  EXPECT_THAT(saved.monitors, IsEmpty()) << "the server's own monitors come back by themselves";
}

TEST(SavedDisplayLayout, ReadsBackWhatItWrote) {
  auto saved = savedDummy();
  saved.crtcs[0].transform = RandrLayout::Transform::fitting(2342, 1080, 1920, 1080);
  saved.monitors.push_back({"LEFT", true, 0, 0, 960, 1080, 254, 286, {"DUMMY0"}});
  EXPECT_EQ(SavedDisplayLayout::fromJson(saved.json()), saved);
}

struct DamagedCase {
  const char* name;
  const char* text;
};

class SavedDisplayLayoutDamaged : public testing::TestWithParam<DamagedCase> {};

TEST_P(SavedDisplayLayoutDamaged, IsNoRecord) {
  EXPECT_EQ(SavedDisplayLayout::fromJson(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SavedDisplayLayoutDamaged,
    testing::Values(DamagedCase{"Empty", ""}, DamagedCase{"CutShort", "{\"version\": 1, \"ser"},
                    DamagedCase{"OtherVersion", "{\"version\": 2}"},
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
  const std::vector<std::pair<std::uint32_t, RandrLayout::Transform>> scaled = {
      {Samples::kCrtc0, RandrLayout::Transform::fitting(2342, 1080, 1920, 1080)}};
  const auto layout = saved.layoutFor(state, scaled);
  ASSERT_FALSE(layout.crtcs.empty());
  EXPECT_EQ(layout.crtcs[0].x, 0);
  EXPECT_EQ(layout.crtcs[0].transform, RandrLayout::Transform::identity());

  auto renumbered = state;
  renumbered.modes[0].id = 0x99;
  renumbered.crtcs[0].mode = 0x99;
  renumbered.outputs[0].modes = {0x99};
  EXPECT_EQ(saved.layoutFor(renumbered, {}).crtcs.at(0).mode, 0x99u)
      << "a mode of the same name stands in for one whose id is gone";
}

}  // namespace
}  // namespace orva::x11
