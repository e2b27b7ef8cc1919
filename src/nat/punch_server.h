#pragma once

#include <functional>
#include <string>

#include "nat/punched_end.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"

namespace orva {

// What a punch door needs of the host server: taking over a connection that proved itself, as a
// session that runs on the door's queue. The server hops onto its own queue; `onEnd` is called
// once, on the server's queue, when the session ends or the connection is refused.
class PunchServer {
 public:
  virtual ~PunchServer() = default;

  // For a door a paired phone opened.
  virtual void acceptPunched(net::ConnectionRef connection, std::string deviceID,
                             SerialQueueRef queue, std::function<void(PunchedEnd)> onEnd) = 0;
  // For a door opened from the QR room of the open ticket with that id.
  virtual void acceptQRDoor(net::ConnectionRef connection, std::string ticketID,
                            SerialQueueRef queue, std::function<void(PunchedEnd)> onEnd) = 0;
};

}  // namespace orva
