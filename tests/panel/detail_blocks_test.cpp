// What the details section holds for a snapshot: its blocks, its address rows, its open state and
// what assistive technology hears.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/model/address_rows.h"
#include "panel/model/detail_blocks.h"

namespace orva {
namespace {

using Block = DetailBlock;
using testing::ElementsAre;

// Both permissions are granted and no phone, port or address is set. Each test changes the few
// fields it is about, so a difference in the result comes from those.
MacMenuState idleHost() {
  MacMenuState state;
  state.hasScreenRecording = true;
  state.hasAccessibility = true;
  return state;
}

// The full order with the two conditional blocks, statistics and outside access, left out.
TEST(DetailBlocks, WithoutAPhoneTheRegisteredIPhonesComeFirst) {
  EXPECT_THAT(detailBlocks(idleHost()),
              ElementsAre(Block::iPhones, Block::addresses, Block::permissions, Block::menuBarIcon,
                          Block::appVersion, Block::troubleshooting));
}

// The block needs a connected phone and statistics together. Looking at the front is enough, since
// the statistics go ahead of the registered iPhones, which otherwise lead.
TEST(DetailBlocks, StatisticsOnlyOnceALoggedInPhoneReportedSome) {
  MacMenuState state = idleHost();
  state.connectedClient = "지민의 iPhone";
  EXPECT_EQ(detailBlocks(state).front(), Block::iPhones) << "no statistics yet";

  state.stats = HostLiveStats{};
  EXPECT_EQ(detailBlocks(state).front(), Block::liveStats);

  state.connectedClient.reset();  // statistics left over from a phone that has gone
  EXPECT_EQ(detailBlocks(state).front(), Block::iPhones);
}

// Each permission is taken away in turn while the other stays granted, so a condition that looked
// at only one of them would fail one half. Outside access has its place between the iPhones and
// the addresses.
TEST(DetailBlocks, OutsideAccessWhileOnPermissionsOnlyWhenBothAreGranted) {
  MacMenuState state = idleHost();
  state.remoteEnabled = true;
  state.hasAccessibility = false;
  EXPECT_THAT(detailBlocks(state),
              ElementsAre(Block::iPhones, Block::remoteAccess, Block::addresses, Block::menuBarIcon,
                          Block::appVersion, Block::troubleshooting));

  state.hasAccessibility = true;
  state.hasScreenRecording = false;
  EXPECT_THAT(detailBlocks(state), testing::Not(testing::Contains(Block::permissions)));
}

TEST(DetailBlocks, TitlesInBothLanguages) {
  const std::vector<std::tuple<Block, const char*, const char*>> rows = {
      {Block::liveStats, "연결 상태", "Connection"},
      {Block::iPhones, "등록된 아이폰", "Registered iPhones"},
      {Block::remoteAccess, "밖에서도 연결", "Connect from outside"},
      {Block::addresses, "아이폰에서 '주소로 추가'할 때", "For 'Add by address' on the iPhone"},
      {Block::permissions, "권한", "Permissions"},
      {Block::menuBarIcon, "메뉴 막대 아이콘", "Tray icon"},
      {Block::appVersion, "앱 버전", "App version"},
      {Block::troubleshooting, "문제 해결", "Troubleshooting"},
  };
  // A default-constructed Texts answers in Korean, so only the English table comes from the
  // fixture.
  const Texts korean;
  const Texts& english = test::textsIn(test::Language::english);
  for (const auto& [block, inKorean, inEnglish] : rows) {
    EXPECT_EQ(title(block, korean), inKorean);
    EXPECT_EQ(title(block, english), inEnglish);
  }
}

// The addresses keep the order of the snapshot, and a missing network name stays missing instead
// of turning into an empty string.
TEST(AddressRows, TheBonjourNameFirstWithoutAPortThenEachAddressWithIt) {
  MacMenuState state = idleHost();
  state.bonjourName = "지민의 MacBook";
  state.port = 51234;
  state.addresses = {{"192.168.0.7", "Wi-Fi"}, {"100.72.1.9", "VPN"}, {"10.0.0.3", std::nullopt}};
  EXPECT_THAT(addressRows(state), ElementsAre(AddressRow{"지민의 MacBook", "Bonjour"},
                                              AddressRow{"192.168.0.7 : 51234", "Wi-Fi"},
                                              AddressRow{"100.72.1.9 : 51234", "VPN"},
                                              AddressRow{"10.0.0.3 : 51234", std::nullopt}));
}

TEST(AddressRows, NoPortYetEndsEachAddressInADash) {
  MacMenuState state = idleHost();
  state.bonjourName = "지민의 MacBook";
  state.addresses = {{"192.168.0.7", "Wi-Fi"}};
  EXPECT_THAT(addressRows(state), ElementsAre(AddressRow{"지민의 MacBook", "Bonjour"},
                                              AddressRow{"192.168.0.7 : -", "Wi-Fi"}));

  state.port = 0;  // a port is a number, even the odd one
  EXPECT_EQ(addressRows(state)[1].text, "192.168.0.7 : 0");
}

// A port alone makes no row, because it only ever follows an address.
TEST(AddressRows, NothingKnownLeavesTheBlockEmpty) {
  MacMenuState state = idleHost();
  state.port = 51234;
  EXPECT_TRUE(addressRows(state).empty());
}

// The override has three states. Unset lets the stored value through, while true and false each
// replace it, so both are tried against the opposite stored value.
TEST(DetailsOpen, TheOverrideWinsOverTheStoredSetting) {
  MacMenuState state = idleHost();
  EXPECT_FALSE(detailsOpen(state, false));
  EXPECT_TRUE(detailsOpen(state, true));
  state.detailsOpenOverride = false;
  EXPECT_FALSE(detailsOpen(state, true));
  state.detailsOpenOverride = true;
  EXPECT_TRUE(detailsOpen(state, false));
}

// grantedLabel expects a name already in the language of the table it is given. That is why the
// English case looks the name up first, while the Korean one passes it as it is.
TEST(DetailsAccessibility, DisclosureAndGrantedChipsInBothLanguages) {
  const Texts korean;
  const Texts& english = test::textsIn(test::Language::english);
  EXPECT_EQ(disclosureValue(true, korean), "펼쳐짐");
  EXPECT_EQ(disclosureValue(false, korean), "접힘");
  EXPECT_EQ(disclosureValue(true, english), "Expanded");
  EXPECT_EQ(disclosureValue(false, english), "Collapsed");
  EXPECT_EQ(grantedLabel("화면 기록", korean), "화면 기록 허용됨");
  EXPECT_EQ(grantedLabel(english.lookup("손쉬운 사용"), english), "Accessibility allowed");
}

}  // namespace
}  // namespace orva
