#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_connection.h"
#include "fake_datagram_port.h"
#include "fake_punch_listener.h"
#include "platform/dispatch/serial_queue.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "values/remote_endpoint.h"

namespace orva::test {

// What the punch door's and the punch test's tests share: virtual time, a main queue, a name
// service, and a punch listener whose datagram port and connections live in memory.
class PunchListenerFixture : public testing::Test {
 public:
  static constexpr const char* kStunHost = "stun.test";
  static constexpr const char* kStunAddress = "192.0.2.53";
  static constexpr std::uint16_t kListenerPort = 50123;

  // The STUN server, found by name, answers both its ports with `mapped`: the NAT keeps the
  // mapping for a second destination.
  void answerStunAlike(const RemoteEndpoint& mapped) {
    resolver->add(kStunHost, kStunAddress);
    listener->answerStunOn(StunService::kPort, {mapped.address, mapped.port});
    listener->answerStunOn(StunService::kAlternatePort, {mapped.address, mapped.port});
  }

  // A connection the listener hands over; `shape` sets it up first. Once started, it becomes
  // ready at once.
  std::shared_ptr<FakeConnection> arrive(const std::function<void(FakeConnection&)>& shape = {}) {
    auto connection = std::make_shared<FakeConnection>(nullptr);
    if (shape) shape(*connection);
    listener->hand(connection);
    clock->settle();
    if (connection->startCount() > 0) {
      connection->report(net::ConnectionState::ready);
      clock->settle();
    }
    return connection;
  }

  void send(const std::shared_ptr<FakeConnection>& connection, Bytes bytes) {
    connection->peerSends(std::move(bytes));
    clock->settle();
  }

  void advance(Duration by) {
    clock->advance(by);
    clock->settle();
  }

  std::vector<std::string> punchLines() const { return logs.messages(LogCategory::punch); }

  LogCapture logs;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue = SerialQueue::make("test.main", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<FakeHostResolver> resolver = std::make_shared<FakeHostResolver>();
  std::shared_ptr<FakePunchListener> listener = std::make_shared<FakePunchListener>(kListenerPort);
};

}  // namespace orva::test
