#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "nat/punch_listener.h"
#include "nat/stun_service.h"
#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/net/certified_key.h"
#include "values/punch_values.h"

namespace orva {

// The punch test a logged-in phone asks for: the same listener, STUN probe and punches as a
// punch door, but the phone proves on the punched connection that it holds its device key and the
// connection is then closed; nothing is handed on. One test runs at a time on the queue
// "qba.punch"; the decisions (`handle`, who is running) stay on the main queue, and each verdict
// reaches the owner through one hop to it.
//
// Every offer gets exactly one reply: the answer with our endpoint, or a declining answer (no
// candidates, mapping unknown) when the test is declined or ends without having answered.
class PunchTester final : public std::enable_shared_from_this<PunchTester> {
 public:
  struct Services {
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock = systemClock();
    StunService stun;
    // Required: the tester refuses to be made without it rather than open the machine's own.
    PunchListenerMaker makeListener;
    // The listener's TLS identity for a device key; nothing when none can be made.
    std::function<net::CertifiedKeyRef(ByteView deviceKey)> makeIdentity;
  };

  static constexpr Duration kSafetyDeadline = std::chrono::seconds(14);
  static constexpr Duration kPhoneDeadline = std::chrono::seconds(10);
  static constexpr int kMostArrivals = 4;
  static constexpr std::size_t kProofLength = 32;

  using Reply = std::function<void(PunchAnswer answer)>;

  // Set by the owner; called on the main queue with each test's verdict. A test that could not
  // prepare gives none.
  std::function<void(PunchCheck check)> onResult;

  static std::shared_ptr<PunchTester> make(Services services);
  ~PunchTester();

  // On the main queue. Starts a test or declines it at once (then `reply` runs on this thread).
  void handle(const PunchOffer& offer, const Bytes& deviceKey, Reply reply);
  // Logs why an offer was declined by the owner.
  void declined(std::string_view reason) const;
  // Logs the phone's own view of a test.
  void phoneReported(const PunchReport& report) const;
  // On the main queue: a test is running.
  bool busy() const { return running_ != nullptr; }

  const SerialQueueRef& queue() const { return queue_; }

 private:
  class Run;

  explicit PunchTester(Services services);
  void decline(std::string_view reason, const PunchOffer& offer, const Reply& reply) const;
  void runEnded(const std::optional<PunchCheck>& check);

  const Services services_;
  const SerialQueueRef queue_;
  const Logger log_{LogCategory::punch};
  std::shared_ptr<Run> running_;  // main queue only
};

}  // namespace orva
