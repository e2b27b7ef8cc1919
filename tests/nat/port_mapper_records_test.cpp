#include <gmock/gmock.h>

#include <memory>

#include "nat/permanent_mapping_records.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using Record = PermanentMappingRecords::Record;
using testing::ElementsAre;
using testing::IsEmpty;

const Record kOnRouter{"uuid:router-1", "http://10.0.0.1:5000/ctl/IPConn",
                       "urn:schemas-upnp-org:service:WANIPConnection:1", 40001, "10.0.0.2"};

class PermanentMappingRecordsTest : public testing::Test {
 protected:
  std::shared_ptr<Settings> reopened() const {
    return std::make_shared<Settings>(folder_ / "settings.json");
  }

  test::TempDir folder_;
  std::shared_ptr<Settings> settings_ = reopened();
  PermanentMappingRecords records_{settings_};
};

TEST_F(PermanentMappingRecordsTest, ARecordOutlivesTheRunUntilItsEntryIsRemoved) {
  EXPECT_TRUE(records_.add(kOnRouter));
  EXPECT_FALSE(records_.add(kOnRouter)) << "recorded once";
  EXPECT_THAT(PermanentMappingRecords(reopened()).all(), ElementsAre(kOnRouter));

  records_.remove(kOnRouter);
  EXPECT_THAT(PermanentMappingRecords(reopened()).all(), IsEmpty());
  EXPECT_FALSE(reopened()->value(PermanentMappingRecords::kKey).has_value())
      << "no empty list is left behind";
}

TEST_F(PermanentMappingRecordsTest, OneEntryPerRouterPortAndTarget) {
  auto otherPort = kOnRouter;
  otherPort.port = 40002;
  auto otherTarget = kOnRouter;
  otherTarget.target = "10.0.0.3";
  auto moved = kOnRouter;
  moved.controlURL = "http://10.0.0.1:5001/ctl/IPConn";
  records_.add(kOnRouter);
  records_.add(otherPort);
  records_.add(otherTarget);
  // The same entry with the router's new control URL replaces the old record.
  EXPECT_FALSE(records_.add(moved));
  EXPECT_THAT(records_.all(), ElementsAre(moved, otherPort, otherTarget));

  // Removal goes by the entry, whatever URL the caller knew it by.
  records_.remove(kOnRouter);
  EXPECT_THAT(records_.all(), ElementsAre(otherPort, otherTarget));
}

TEST_F(PermanentMappingRecordsTest, UnreadableRecordsAreSkipped) {
  auto good = PermanentMappingRecords::write({kOnRouter})[0];
  auto noPort = good;
  noPort.erase("port");
  auto portZero = good;
  portZero["port"] = 0;
  auto portTooLarge = good;
  portTooLarge["port"] = 65536;
  auto negativePort = good;
  negativePort["port"] = -1;
  auto udnNumber = good;
  udnNumber["udn"] = 7;
  const nlohmann::json stored{good,         noPort,    portZero, portTooLarge,
                              negativePort, udnNumber, "text",   nullptr};
  EXPECT_THAT(PermanentMappingRecords::read(stored), ElementsAre(kOnRouter));
  EXPECT_THAT(PermanentMappingRecords::read(nlohmann::json::object()), IsEmpty());
}

}  // namespace
}  // namespace orva
