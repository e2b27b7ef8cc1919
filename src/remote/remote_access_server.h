#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "values/outside_probe.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"

namespace orva {

// What remote access needs of the host server: opening and closing the ways in from outside, and
// telling the logged-in phone about them. The server hops every call onto its own queue; the
// callbacks arrive on the main queue.
class RemoteAccessServer {
 public:
  struct Callbacks {
    std::function<void(OutsideProbe probe, const std::string& placeID, std::uint16_t ms)>
        onOutsideCheck;
    std::function<void(const PunchOffer& offer, const Bytes& deviceKey,
                       std::function<void(PunchAnswer)> reply)>
        onPunchOffer;
    std::function<void(const PunchReport& report)> onPunchReport;
    std::function<void()> onRemoteListenerRecovered;
  };

  virtual ~RemoteAccessServer() = default;

  // Set once, on the main queue, before the server starts.
  virtual void setRemoteAccessCallbacks(Callbacks callbacks) = 0;

  virtual void startRemoteListener(bool newPort,
                                   std::function<void(std::optional<std::uint16_t>)> done) = 0;
  virtual void stopRemoteListener(bool forget, bool endQRDoor) = 0;
  virtual void setPunchOpen(bool open) = 0;
  virtual void setOutsideStatus(OutsideStatus status) = 0;
  virtual void setPlaces(PlaceList list, std::string interface) = 0;
  virtual std::uint16_t reservedWanPort() = 0;
  virtual const std::string& hostID() const = 0;
};

}  // namespace orva
