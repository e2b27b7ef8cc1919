#include "platform/audio/capture_target.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace orva {
namespace {

using audio::CaptureTarget;
using testing::ElementsAre;

TEST(CaptureTargetTest, TellsEachListenerOfEveryNewSinkOnlyUntilItStopsWatching) {
  CaptureTarget target("orva_phone");
  std::vector<std::string> first;
  std::vector<std::string> second;
  const auto firstID = target.watch([&](const std::string& sink) { first.push_back(sink); });
  target.watch([&](const std::string& sink) { second.push_back(sink); });

  target.set("orva_phone");  // where it is already: nobody needs to move
  target.set("headphones");
  target.set("headphones");
  target.unwatch(firstID);
  target.set("orva_phone");

  EXPECT_EQ(target.sink(), "orva_phone");
  EXPECT_THAT(first, ElementsAre("headphones"));
  EXPECT_THAT(second, ElementsAre("headphones", "orva_phone"));
}

// A listener asks the sound server where to go and may read the target on the way; holding the
// target's lock meanwhile would hang it.
TEST(CaptureTargetTest, RunsListenersWithTheNewSinkInPlaceAndNoLockHeld) {
  CaptureTarget target("orva_phone");
  std::vector<std::string> seen;
  target.watch([&](const std::string&) {
    seen.push_back(target.sink());
    target.watch([](const std::string&) {});
  });
  target.set("headphones");
  EXPECT_THAT(seen, ElementsAre("headphones"));
}

}  // namespace
}  // namespace orva
