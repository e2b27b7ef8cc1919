#include "nat/stun_service.h"

#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

struct StunHostCase {
  const char* name;
  std::optional<std::string> stored;
  std::optional<std::string> onTheCommandLine;
  std::string host;
};

class StunServiceHost : public testing::TestWithParam<StunHostCase> {};

TEST_P(StunServiceHost, ComesFromTheSettingElseTheDefault) {
  test::TempDir folder;
  const auto file = folder / "settings.json";
  if (GetParam().stored) Settings(file).set("stunHost", *GetParam().stored);
  std::vector<std::string> arguments;
  if (GetParam().onTheCommandLine) arguments = {"-stunHost", *GetParam().onTheCommandLine};
  const Settings settings(file, ArgumentDomain::parse(arguments));
  EXPECT_EQ(StunService::fromSettings(settings, nullptr).host, GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StunServiceHost,
    testing::Values(StunHostCase{"Unset", std::nullopt, std::nullopt, "stun.orva.example"},
                    StunHostCase{"Stored", "stun.example.net", std::nullopt, "stun.example.net"},
                    StunHostCase{"CommandLineWins", "stun.example.net", "192.0.2.9", "192.0.2.9"},
                    StunHostCase{"EmptyIsTheDefault", "", std::nullopt, "stun.orva.example"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
