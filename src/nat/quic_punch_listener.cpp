#include "nat/quic_punch_listener.h"

#include <utility>

#include "platform/net/quic_listener.h"
#include "protocol/qba_security.h"

namespace orva {
namespace {

class QuicPunchListener final : public PunchListener {
 public:
  explicit QuicPunchListener(std::shared_ptr<net::QuicListener> listener)
      : listener_(std::move(listener)) {}

  void setStateHandler(StateHandler handler) override {
    listener_->setStateHandler(std::move(handler));
  }
  void setNewConnectionHandler(ConnectionHandler handler) override {
    listener_->setNewConnectionHandler(std::move(handler));
  }
  void start(SerialQueueRef queue) override { listener_->start(std::move(queue)); }
  void cancel() override { listener_->cancel(); }
  std::optional<std::uint16_t> port() const override { return listener_->port(); }
  net::DatagramPortRef datagramPort() const override { return listener_->datagramPort(); }

 private:
  const std::shared_ptr<net::QuicListener> listener_;
};

}  // namespace

PunchListenerRef makeQuicPunchListener(const net::CertifiedKeyRef& identity) {
  if (!identity) return nullptr;
  auto listener = net::QuicListener::make(QBASecurity::punchListener(identity), std::nullopt);
  if (!listener) return nullptr;
  return std::make_shared<QuicPunchListener>(std::move(listener));
}

}  // namespace orva
