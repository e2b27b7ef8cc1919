// The update watcher's launch values, and what a launch asks of the watch mode.
#include <gmock/gmock.h>

#include "install/update_watch.h"
#include "install/update_watch_arguments.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using Values = std::vector<std::string>;

struct ValuesCase {
  const char* name;
  Values values;
  std::optional<UpdateWatchArguments> expected;
  friend void PrintTo(const ValuesCase& c, std::ostream* out) { *out << c.name; }
};

const UpdateWatchArguments kGood{4321, "/home/u/.local/opt/orva-host",
                                 "/home/u/.local/opt/.orva-host-k3Jx9a/orva-host", 58};

class UpdateWatchValues : public testing::TestWithParam<ValuesCase> {};

TEST_P(UpdateWatchValues, AreTakenOnlyWhenEveryRuleHolds) {
  EXPECT_EQ(UpdateWatchArguments::parse(GetParam().values), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UpdateWatchValues,
    testing::Values(
        ValuesCase{"Good",
                   {"4321", "/home/u/.local/opt/orva-host",
                    "/home/u/.local/opt/.orva-host-k3Jx9a/orva-host", "58"},
                   kGood},
        ValuesCase{"AFifthValueIsIgnored",
                   {"4321", "/home/u/.local/opt/orva-host",
                    "/home/u/.local/opt/.orva-host-k3Jx9a/orva-host", "58", "/tmp/marker"},
                   kGood},
        ValuesCase{"SignedValues",
                   {"+4321", "/home/u/.local/opt/orva-host",
                    "/home/u/.local/opt/.orva-host-k3Jx9a/orva-host", "+58"},
                   kGood},
        ValuesCase{"PathsAreStandardised",
                   {"4321", "/home/u/.local//opt/./orva-host",
                    "/home/u/.local/opt/x/../.orva-host-k3Jx9a/orva-host", "58"},
                   kGood},
        ValuesCase{"TooFewValues",
                   {"4321", "/home/u/.local/opt/orva-host",
                    "/home/u/.local/opt/.orva-host-k3Jx9a/orva-host"},
                   std::nullopt},
        ValuesCase{"ProcessZero",
                   {"0", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "58"},
                   std::nullopt},
        ValuesCase{"ProcessNegative",
                   {"-7", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "58"},
                   std::nullopt},
        ValuesCase{
            "ProcessPast32Bits",
            {"2147483648", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "58"},
            std::nullopt},
        ValuesCase{"ProcessNotANumber",
                   {"12ab", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "58"},
                   std::nullopt},
        ValuesCase{"RelativePlace",
                   {"4321", "opt/orva-host", "/tmp/.orva-host-k3/orva-host", "58"},
                   std::nullopt},
        ValuesCase{"RelativeOldCopy",
                   {"4321", "/home/u/.local/opt/orva-host", "orva-host", "58"},
                   std::nullopt},
        ValuesCase{"PlaceWithoutALastComponent",
                   {"4321", "/home/u/.local/opt/", "/tmp/.orva-host-k3/orva-host", "58"},
                   std::nullopt},
        ValuesCase{
            "PlaceIsTheRoot", {"4321", "/", "/tmp/.orva-host-k3/orva-host", "58"}, std::nullopt},
        ValuesCase{"OldCopyEndsInDot",
                   {"4321", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/.", "58"},
                   std::nullopt},
        ValuesCase{"OldCopyEndsInDotDot",
                   {"4321", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/..", "58"},
                   std::nullopt},
        ValuesCase{
            "EqualOnceStandardised",
            {"4321", "/home/u/.local/opt/orva-host", "/home/u/.local/x/../opt//orva-host", "58"},
            std::nullopt},
        ValuesCase{"BuildZero",
                   {"4321", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "0"},
                   std::nullopt},
        ValuesCase{"BuildNotANumber",
                   {"4321", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "x"},
                   std::nullopt},
        ValuesCase{"BuildWithATrailingBlank",
                   {"4321", "/home/u/.local/opt/orva-host", "/tmp/.orva-host-k3/orva-host", "58 "},
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

using Kind = UpdateWatch::Request::Kind;

TEST(UpdateWatchRequest, ComesFromTheModeArgumentAndTheValuesRightAfterIt) {
  const test::LogCapture log;
  const Values good = {"4321", "/home/u/.local/opt/orva-host",
                       "/home/u/.local/opt/.orva-host-k3Jx9a/orva-host", "58"};
  auto with = [](Values before, const Values& after) {
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };

  EXPECT_EQ(UpdateWatch::requested({}).kind, Kind::none);
  EXPECT_EQ(UpdateWatch::requested({"/opt/orva-host/orva-host", "-listenPort", "47800"}).kind,
            Kind::none);
  const auto watch = UpdateWatch::requested(with({"/x/orva-host", "-ORVAUpdateWatch"}, good));
  EXPECT_EQ(watch.kind, Kind::watch);
  EXPECT_EQ(watch.values, kGood);
  // The values follow the mode argument directly: one in between is read as the process id.
  EXPECT_EQ(UpdateWatch::requested(with({"/x/orva-host", "-ORVAUpdateWatch", "-v"}, good)).kind,
            Kind::badValues);
  EXPECT_EQ(UpdateWatch::requested({"/x/orva-host", "-ORVAUpdateWatch"}).kind, Kind::badValues);

  // The dry run wins wherever it stands, with or without good values.
  EXPECT_EQ(UpdateWatch::requested({"/x/orva-host", "-ORVAUpdateWatchDryRun"}).kind, Kind::dryRun);
  EXPECT_EQ(UpdateWatch::requested(
                with(with({"/x/orva-host", "-ORVAUpdateWatch"}, good), {"-ORVAUpdateWatchDryRun"}))
                .kind,
            Kind::dryRun);
  EXPECT_TRUE(log.records().empty());
}

std::vector<char*> argvOf(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// The machine is built only for a watch that runs, which none of these launches asks for.
int machinesAskedFor = 0;

void runWith(std::vector<std::string> arguments) {
  auto argv = argvOf(arguments);
  UpdateWatch::runIfRequested(static_cast<int>(arguments.size()), argv.data(), [] {
    ++machinesAskedFor;
    return UpdateWatch::Machine{};
  });
}

TEST(UpdateWatchRequestDeathTest, DryRunAndBadValuesEndTheProcessWithStatusTwo) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Nothing on standard error for the dry run, alone or with good values.
  EXPECT_EXIT(runWith({"/x/orva-host", "-ORVAUpdateWatchDryRun"}), testing::ExitedWithCode(2),
              "^$");
  EXPECT_EXIT(runWith({"/x/orva-host", "-ORVAUpdateWatch", "4321", "/opt/orva-host",
                       "/opt/.orva-host-k3/orva-host", "58", "-ORVAUpdateWatchDryRun"}),
              testing::ExitedWithCode(2), "^$");
  EXPECT_EXIT(runWith({"/x/orva-host", "-ORVAUpdateWatch", "0", "/opt/orva-host",
                       "/opt/.orva-host-k3/orva-host", "58"}),
              testing::ExitedWithCode(2),
              "^usage: -ORVAUpdateWatch <old pid> <app path> <replaced copy> <new build>\n$");
}

TEST(UpdateWatchRequest, AnOrdinaryLaunchReturns) {
  runWith({"/x/orva-host", "-listenPort", "47800"});
  runWith({});
  EXPECT_EQ(machinesAskedFor, 0);
}

}  // namespace
}  // namespace orva
