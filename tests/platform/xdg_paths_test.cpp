// The session's home and data folders as the installer and the menu entry take them.
#include "platform/xdg_paths.h"

#include <gmock/gmock.h>

#include "support/environment_value.h"

namespace orva {
namespace {

using Value = std::optional<std::string>;

struct HomeCase {
  const char* name;
  Value home;
  std::optional<std::filesystem::path> expected;
};

class HomeVariable : public testing::TestWithParam<HomeCase> {};

TEST_P(HomeVariable, IsHomeAsTheSessionSetIt) {
  const test::EnvironmentValue home("HOME", GetParam().home);
  EXPECT_EQ(XdgPaths::homeVariable(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, HomeVariable,
    testing::Values(HomeCase{"Set", "/home/u", "/home/u"},
                    // Empty is a value of its own: callers tell it from an unset one.
                    HomeCase{"Empty", "", ""}, HomeCase{"Unset", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct DataCase {
  const char* name;
  Value dataHome;
  Value home;
  std::filesystem::path expected;
};

class DataHome : public testing::TestWithParam<DataCase> {};

TEST_P(DataHome, IsAnAbsoluteXdgDataHomeElseBelowHome) {
  const test::EnvironmentValue data("XDG_DATA_HOME", GetParam().dataHome);
  const test::EnvironmentValue home("HOME", GetParam().home);
  EXPECT_EQ(XdgPaths::dataHome(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DataHome,
    testing::Values(DataCase{"Absolute", "/data/u", "/home/u", "/data/u"},
                    DataCase{"Relative", "data/u", "/home/u", "/home/u/.local/share"},
                    DataCase{"Empty", "", "/home/u", "/home/u/.local/share"},
                    DataCase{"Unset", std::nullopt, "/home/u", "/home/u/.local/share"},
                    DataCase{"NeitherSet", std::nullopt, std::nullopt, "/.local/share"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orva
