/*
 * Checks how the outside relay decides what a phone may see and ask for. A relay is built on a
 * made-up subnet lookup, its doors, places and status are set directly, and its answers are
 * compared with tables of cases. The decisions rest on three facts about a phone: whether it
 * logged in with a key of its own, whether it comes from outside, and whether its address lies in
 * the router's subnet.
 */
#include "core/outside_relay.h"

#include <gmock/gmock.h>

namespace orva {
namespace {

using Route = OutsideRelay::Route;
using Phone = OutsideRelay::Phone;
using Kind = SessionEntry::Kind;

// The router's network, as the interface "en0" reports it: 192.168.1.0/24.
OutsideRelay relayOnEn0() {
  // An unknown interface gives an empty list, so no address can then match a subnet. For "en0" the
  // list holds the router's address and its mask.
  return OutsideRelay([](const std::string& interface) {
    if (interface != "en0") return std::vector<LocalSubnet>{};
    return std::vector<LocalSubnet>{{{192, 168, 1, 1}, {255, 255, 255, 0}}};
  });
}

// Builds a list with one place and the given router as its offer. `offerKnown` is true even for an
// empty string, so a list with nothing to offer still counts as knowing that.
PlaceList placesOffering(std::string router) {
  PlaceList list;
  list.port = 47801;
  list.places = {RemotePlace{.id = "home", .name = "집", .address = "203.0.113.7"}};
  list.offer = std::move(router);
  list.offerKnown = true;
  return list;
}

const Phone kHomePhone{.deviceKeyLogin = true, .outside = false, .address = "192.168.1.50"};

// --- the outside ways in ---

TEST(OutsideRelayDoors, SwitchingOffClosesThePunchDoorEmptiesThePlacesAndIsToldToPhones) {
  OutsideRelay relay = relayOnEn0();
  relay.openInternet();
  relay.setPunchOpen(true);
  relay.setPlaces(placesOffering(""), "en0");

  EXPECT_TRUE(relay.closeInternet(true)) << "the places changed to the empty list";
  EXPECT_FALSE(relay.internetOpen());
  EXPECT_FALSE(relay.punchOpen());
  EXPECT_TRUE(relay.switchedOff());
  // The phone still gets a list after the switch-off, namely the one that tells it to forget; no
  // answer at all would be a different result.
  EXPECT_EQ(relay.placesFor(kHomePhone), PlaceList::forget());
  EXPECT_FALSE(relay.closeInternet(true)) << "already empty";

  // Opening either way in again means access from outside is on.
  EXPECT_TRUE(relay.setPunchOpen(true));
  EXPECT_FALSE(relay.switchedOff());
  EXPECT_FALSE(relay.setPunchOpen(true)) << "no change";
}

TEST(OutsideRelayDoors, PausingClosesOnlyTheInternetListener) {
  OutsideRelay relay = relayOnEn0();
  relay.openInternet();
  relay.setPunchOpen(true);
  relay.setPlaces(placesOffering(""), "en0");

  // With false the places are left alone, so the answer is false, and neither the punch door nor
  // the switched-off mark changes.
  EXPECT_FALSE(relay.closeInternet(false));
  EXPECT_FALSE(relay.internetOpen());
  EXPECT_TRUE(relay.punchOpen());
  EXPECT_FALSE(relay.switchedOff());
  EXPECT_EQ(relay.placesFor(kHomePhone)->places.size(), 1u);
}

TEST(OutsideRelayDoors, WhichLoginsStayOpenAndWhichSessionsEndWhenSwitchedOff) {
  // The first flag is for a relay on which nothing was ever opened. The other two are for
  // `endsWhenSwitchedOff`, whose second argument matters to `qrDoor` sessions: false keeps them,
  // true ends them, while the other kinds answer the same either way.
  struct Case {
    Kind kind;
    bool openWithEverythingClosed;
    bool endsWithoutQRDoor;
    bool endsWithQRDoor;
  };
  const Case cases[] = {
      {Kind::lan, true, false, false},
      {Kind::qrDoor, true, false, true},
      {Kind::wan, false, true, true},
      {Kind::punched, false, true, true},
  };
  OutsideRelay closed = relayOnEn0();
  OutsideRelay open = relayOnEn0();
  open.openInternet();
  open.setPunchOpen(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(closed.stillOpen(c.kind), c.openWithEverythingClosed);
    EXPECT_TRUE(open.stillOpen(c.kind));
    EXPECT_EQ(OutsideRelay::endsWhenSwitchedOff(c.kind, false), c.endsWithoutQRDoor);
    EXPECT_EQ(OutsideRelay::endsWhenSwitchedOff(c.kind, true), c.endsWithQRDoor);
  }
}

// --- what the phone is told ---

struct PlacesCase {
  const char* name;
  Phone phone;
  // False means `placesFor` gives no value at all, which differs from a list whose offer was taken
  // out.
  bool told;
  bool offerKept;
};

class OutsideRelayPlaces : public testing::TestWithParam<PlacesCase> {};

TEST_P(OutsideRelayPlaces, OnlyAPhoneOnTheRoutersNetworkIsOfferedTheRouter) {
  OutsideRelay relay = relayOnEn0();
  ASSERT_TRUE(relay.setPlaces(placesOffering("router-key"), "en0"));
  // Setting an equal list again answers false, so a caller can use the result to tell whether the
  // places really changed.
  ASSERT_FALSE(relay.setPlaces(placesOffering("router-key"), "en0")) << "no change";

  const auto told = relay.placesFor(GetParam().phone);
  ASSERT_EQ(told.has_value(), GetParam().told);
  if (!told) return;
  // The places reach each phone that is told anything; the router's offer is what depends on where
  // the phone is.
  EXPECT_EQ(told->places, placesOffering("").places);
  EXPECT_EQ(told->offer, GetParam().offerKept ? "router-key" : "");
  // A withheld offer clears both fields: the string is empty and `offerKnown` is false, although
  // the list set above had it true.
  EXPECT_EQ(told->offerKnown, GetParam().offerKept);
}

// "FromOutside" has the same address as the phone at home, so the outside flag must win over a
// matching subnet. A missing address is treated like a foreign one: the places are told, the offer
// is not.
INSTANTIATE_TEST_SUITE_P(
    Table, OutsideRelayPlaces,
    testing::Values(PlacesCase{"AtHome", kHomePhone, true, true},
                    PlacesCase{"OnAnotherNetwork",
                               {.deviceKeyLogin = true, .outside = false, .address = "10.0.0.5"},
                               true,
                               false},
                    PlacesCase{"FromOutside",
                               {.deviceKeyLogin = true, .outside = true, .address = "192.168.1.50"},
                               true,
                               false},
                    PlacesCase{"AddressUnknown",
                               {.deviceKeyLogin = true, .outside = false, .address = std::nullopt},
                               true,
                               false},
                    PlacesCase{
                        "NoKeyOfItsOwn",
                        {.deviceKeyLogin = false, .outside = false, .address = "192.168.1.50"},
                        false,
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutsideRelayStatus, IsToldOnlyToAPhoneWithAKeyOfItsOwnOnceThereIsOne) {
  OutsideRelay relay = relayOnEn0();
  // Before any status is set even a phone with its own key gets no value, rather than a default
  // status.
  EXPECT_EQ(relay.statusFor(kHomePhone), std::nullopt);
  OutsideStatus status;
  status.state = OutsideState::ready;
  status.place = "home";
  EXPECT_TRUE(relay.setStatus(status));
  EXPECT_FALSE(relay.setStatus(status)) << "no change";
  EXPECT_EQ(relay.statusFor(kHomePhone), status);
  EXPECT_EQ(relay.statusFor({.deviceKeyLogin = false, .outside = false, .address = "x"}),
            std::nullopt);
}

// --- what the phone asks ---

TEST(OutsideRelayRoutes, FromOutsideAPhoneMayOnlyForgetAPlace) {
  // `atHome` and `fromOutside` are both for a phone with its own key. Forgetting is the one
  // request let through from outside; registering, ignoring, checking and the punch messages are
  // dropped there.
  struct Case {
    const char* name;
    ClientMessage message;
    Route atHome;
    Route fromOutside;
  };
  const Case cases[] = {
      {"Register", client::RegisterPlace{"router", "집"}, Route::placeAnswer, Route::drop},
      {"Ignore", client::IgnorePlace{"router"}, Route::placeAnswer, Route::drop},
      {"Check", client::OutsideCheck{}, Route::outsideCheck, Route::drop},
      {"Forget", client::ForgetPlace{"home"}, Route::forgetPlace, Route::forgetPlace},
      {"PunchOffer", PunchOffer{}, Route::punchOffer, Route::drop},
      {"PunchReport", PunchReport{}, Route::punchReport, Route::drop},
      {"NoPlaceMessage", client::RequestKeyframe{}, Route::drop, Route::drop},
  };
  const OutsideRelay relay = relayOnEn0();
  const Phone outside{.deviceKeyLogin = true, .outside = true, .address = "198.51.100.9"};
  const Phone withoutKey{.deviceKeyLogin = false, .outside = false, .address = "192.168.1.50"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relay.route(c.message, kHomePhone), c.atHome);
    EXPECT_EQ(relay.route(c.message, outside), c.fromOutside);
    // The phone without a key has a home address, so the missing key alone causes the drop, even
    // for `ForgetPlace`.
    EXPECT_EQ(relay.route(c.message, withoutKey), Route::drop) << "a key of its own is needed";
  }
}

}  // namespace
}  // namespace orva
