#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/session_entry.h"
#include "protocol/client_message.h"
#include "values/local_subnet.h"
#include "values/outside_status.h"
#include "values/place_list.h"

namespace orva {

// Access from outside as the server carries it: which outside ways in are open, the places and
// outside status the logged-in phone is told, and where the phone's place and punch messages go.
// A plain value the server keeps on its queue; it decides, the server sends.
class OutsideRelay {
 public:
  using InterfaceSubnets = std::function<std::vector<LocalSubnet>(const std::string& interface)>;

  // A logged-in phone, as far as what it may be told and may ask.
  struct Phone {
    bool deviceKeyLogin = false;  // with a key of its own, not through the QR ticket
    bool outside = false;
    std::optional<std::string> address;  // the peer's address, while it is the current phone
  };

  // Where a phone's place or punch message goes.
  enum class Route { drop, outsideCheck, forgetPlace, punchOffer, punchReport, placeAnswer };

  explicit OutsideRelay(InterfaceSubnets interfaceSubnets);

  // --- the outside ways in ---
  bool internetOpen() const { return internetOpen_; }
  bool punchOpen() const { return punchOpen_; }
  // Access from outside was switched off, not paused: refused phones are told so.
  bool switchedOff() const { return switchedOff_; }
  void openInternet();
  // `forget` switches access from outside off: the punch door closes and the places empty.
  // Answers whether the places changed.
  bool closeInternet(bool forget);
  // Answers whether it changed. Closing the door ends no session.
  bool setPunchOpen(bool open);
  // Whether a login that came in this way may still become the current session.
  bool stillOpen(SessionEntry::Kind kind) const;
  // Whether a session that came in this way ends when access from outside is switched off.
  static bool endsWhenSwitchedOff(SessionEntry::Kind kind, bool endQRDoor);

  // --- what the phone is told; each setter answers whether anything changed ---
  bool setPlaces(PlaceList list, std::string interface);
  bool setStatus(OutsideStatus status);
  std::optional<PlaceList> placesFor(const Phone& phone) const;
  std::optional<OutsideStatus> statusFor(const Phone& phone) const;

  // --- what the phone asks ---
  Route route(const ClientMessage& message, const Phone& phone) const;

 private:
  bool offerReaches(const Phone& phone) const;

  const InterfaceSubnets interfaceSubnets_;
  bool internetOpen_ = false;
  bool punchOpen_ = false;
  bool switchedOff_ = false;
  std::optional<PlaceList> places_;
  std::string placesInterface_;
  std::optional<OutsideStatus> status_;
};

}  // namespace orva
