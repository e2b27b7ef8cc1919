#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/work_item.h"
#include "platform/net/datagram_port.h"
#include "values/remote_endpoint.h"

namespace orva {

// Opens our NAT towards a phone: three "orva-punch" datagrams from the port to each of the
// phone's endpoints. An endpoint is done when its third send has been handled, sent or not, or
// 1.0 s after it began, whichever comes first; the completion runs on the port's queue once
// every endpoint is done. Nothing is read back.
class UdpPunch final : public std::enable_shared_from_this<UdpPunch> {
 public:
  static constexpr std::string_view kDatagram = "orva-punch";
  static constexpr int kDatagramsPerEndpoint = 3;

  // Starts at once; call it on the port's queue. Endpoints with port 0 are passed over; with
  // none left the completion still runs on the queue, never inside this call.
  static void start(net::DatagramPortRef port, const std::vector<RemoteEndpoint>& endpoints,
                    std::function<void()> completion);

  UdpPunch(net::DatagramPortRef port, std::function<void()> completion);

 private:
  struct Target {
    net::Endpoint endpoint;
    int sendsHandled = 0;
    bool done = false;
    WorkItemRef deadline;
  };

  void begin(const std::vector<RemoteEndpoint>& endpoints);
  void punch(std::size_t target);
  void sendHandled(std::size_t target);
  void targetDone(std::size_t target);

  const net::DatagramPortRef port_;
  std::function<void()> completion_;
  std::vector<Target> targets_;
  std::size_t pending_ = 0;
  // Holds the punch until every endpoint is done; timers and sends hold it only weakly.
  std::shared_ptr<UdpPunch> keepAlive_;
};

}  // namespace orva
