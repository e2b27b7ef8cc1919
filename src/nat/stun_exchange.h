#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "nat/probe_path.h"
#include "nat/punch_network.h"
#include "nat/stun.h"
#include "nat/stun_service.h"
#include "platform/dispatch/work_item.h"
#include "platform/net/datagram_port.h"

namespace orva {

// One STUN Binding exchange from a datagram port: the server's name looked up, the request sent
// and repeated once 0.5 s later, the first matching answer taken. It ends exactly once, through
// its completion on the port's queue, with the mapped endpoint or why there is none: the ready
// wait passing before the name is found, a failed lookup or send, or the answer deadline.
class StunExchange final : public std::enable_shared_from_this<StunExchange> {
 public:
  using Result = std::variant<STUN::Mapped, ProbeFailure>;
  using Completion = std::function<void(Result result)>;
  using Trace = std::function<void(const std::string& line)>;

  struct Question {
    std::uint16_t serverPort = StunService::kPort;
    PunchNetwork network = PunchNetwork::direct;
    Duration answerTimeout{};
    std::optional<Duration> readyWait;  // none: the network's default
    Trace trace;                        // none: no trace lines
  };

  // Starts at once; call it on the port's queue.
  static void start(net::DatagramPortRef port, const StunService& service, Question question,
                    Completion completion);

  StunExchange(net::DatagramPortRef port, StunService service, Question question,
               Completion completion);

 private:
  void begin();
  void resolved(const std::optional<std::string>& address);
  void ready(const std::string& address);
  void sendRequest(bool first);
  void heard(ByteView datagram);
  void setProblem(ProbePath::Problem problem);
  void fail();
  void finish(Result result);
  void trace(const std::string& message) const;
  void tracePath() const;

  const net::DatagramPortRef port_;
  const StunService service_;
  const Question question_;
  const STUN::TransactionID id_;
  Completion completion_;  // taken when the exchange ends
  // Holds the exchange while it runs: timers, the lookup and the port hold it only weakly, so
  // nothing keeps it once it has ended.
  std::shared_ptr<StunExchange> keepAlive_;
  Uptime started_{};
  ProbePath path_;
  std::optional<net::Endpoint> server_;
  bool isReady_ = false;
  WorkItemRef readyDeadline_;
  WorkItemRef repeat_;
  WorkItemRef answerDeadline_;
};

}  // namespace orva
