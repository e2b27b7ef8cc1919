#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"

namespace orva::test {

// A connection whose far end the test plays. What the peer sends is buffered and handed to
// receives in exactly the pieces asked for, and every handler and completion runs on the
// connection's queue, posted as a real connection would post it (so a read loop never recurses).
//
// The peer-side calls (peerSends, peerEnds) are what a loopback TLS peer can do as well; the
// scripted states and the records of receives and sends are what only a fake can offer.
class FakeConnection final : public net::Connection,
                             public std::enable_shared_from_this<FakeConnection> {
 public:
  // Without a queue, everything is posted to the queue the connection is started on, as a real
  // connection does: for a connection handed to an owner that makes its queue only later. The
  // peer-side calls then need a started connection.
  explicit FakeConnection(SerialQueueRef queue);

  // --- the test's side; any thread ---

  // Bytes from the peer, in one piece of the stream.
  void peerSends(Bytes bytes);
  // The peer ends its side: receives then get what is left, or nothing.
  void peerEnds();
  // The outstanding receive (or the next one) fails.
  void failNextReceive(net::NetError error);
  // Reports a state change to the state handler installed at that moment.
  void report(net::ConnectionState state, std::optional<net::NetError> error = std::nullopt);
  // Sets the state without telling anyone, as for a connection a door has already readied.
  void setStateQuietly(net::ConnectionState state);
  // Completes every send not yet completed, with the given outcome.
  void completeSends(std::optional<net::NetError> error = std::nullopt);
  // Where the peer appears to connect from.
  void setRemoteEndpoint(net::Endpoint endpoint);
  // What exportKeyingMaterial() gives for any label and length; none by default.
  void setKeyingMaterial(std::optional<Bytes> material);

  int startCount() const;
  // The queue the connection was last started on.
  SerialQueueRef startedOn() const;
  int cancelCount() const;
  bool hasStateHandler() const;
  // The lengths asked for by every receive, in order.
  std::vector<std::size_t> receiveLengths() const;
  // Receives asked for while another was outstanding: the read loop must keep this at 0.
  int overlappingReceives() const;
  std::size_t sendsInFlight() const;
  std::vector<Bytes> sentFrames() const;

  // --- net::Connection ---
  void setStateHandler(StateHandler handler) override;
  void start(SerialQueueRef queue) override;
  net::ConnectionState state() const override;
  void receive(std::size_t length, ReceiveCompletion completion) override;
  void send(SendBuffer bytes, SendCompletion completion) override;
  void cancel() override;
  std::optional<std::string> pskIdentity() const override { return std::nullopt; }
  std::optional<Bytes> exportKeyingMaterial(std::string_view, std::size_t) const override;
  std::optional<net::Endpoint> remoteEndpoint() const override;

 private:
  // On the queue: completes the outstanding receive when what it asked for is there.
  void serveReceive();
  // The queue every handler and completion runs on; none before start without a queue given.
  SerialQueueRef queue() const;
  // Posts to queue(), which must exist.
  void post(std::function<void()> work);

  const SerialQueueRef queue_;
  mutable std::mutex lock_;  // never held while calling out
  StateHandler stateHandler_;
  net::ConnectionState state_ = net::ConnectionState::setup;
  int starts_ = 0;
  SerialQueueRef startedOn_;
  int cancels_ = 0;
  std::deque<std::uint8_t> inbound_;
  bool ended_ = false;
  std::optional<net::NetError> receiveError_;
  std::optional<std::size_t> pendingLength_;
  ReceiveCompletion pendingReceive_;
  std::vector<std::size_t> receiveLengths_;
  int overlapping_ = 0;
  std::vector<SendCompletion> sendsInFlight_;
  std::vector<Bytes> sent_;
  std::optional<net::Endpoint> remoteEndpoint_;
  std::optional<Bytes> keyingMaterial_;
};

}  // namespace orva::test
