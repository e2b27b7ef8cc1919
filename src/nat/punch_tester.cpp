#include "nat/punch_tester.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "nat/punch_identity.h"
#include "nat/punch_network.h"
#include "nat/punch_policy.h"
#include "nat/udp_probe.h"
#include "platform/check.h"
#include "platform/dispatch/work_item.h"
#include "platform/net/connection.h"
#include "protocol/qba_security.h"
#include "values/ipv4_class.h"

namespace orva {
namespace {

PunchAnswer decliningAnswer(const PunchOffer& offer) {
  return PunchAnswer{.testID = offer.testID, .candidates = {}, .mapping = MappingKind::unknown};
}

}  // namespace

// One test, confined to the tester's queue. It replies once and completes once.
class PunchTester::Run final : public std::enable_shared_from_this<Run> {
 public:
  using Done = std::function<void(std::optional<PunchCheck>)>;

  Run(PunchOffer offer, std::vector<RemoteEndpoint> phone, Bytes deviceKey,
      net::CertifiedKeyRef identity, const Services& services, SerialQueueRef queue)
      : offer_(std::move(offer)),
        phone_(std::move(phone)),
        deviceKey_(std::move(deviceKey)),
        identity_(std::move(identity)),
        services_(services),
        queue_(std::move(queue)) {}

  ~Run() {
    if (safetyDeadline_) safetyDeadline_->cancel();
    if (phoneDeadline_) phoneDeadline_->cancel();
    // A run dropped while live: its tester went away.
    cancelOnQueue(queue_, std::move(listener_), std::move(arrivals_));
  }

  void start(Reply reply, Done done);

 private:
  void prepare();
  void discovered(const std::variant<UDPProbe::Discovery, ProbeFailure>& result,
                  const net::DatagramPortRef& port);
  void punched(const RemoteEndpoint& mapped);
  void arrived(const net::ConnectionRef& connection);
  void readProof(const net::ConnectionRef& connection);
  void proofRead(const net::ConnectionRef& connection, const std::optional<Bytes>& content);
  void finish(bool reached);
  void finish(std::optional<PunchCheck> check);
  void replyOnce(PunchAnswer answer);
  bool live() const { return static_cast<bool>(done_); }
  Uptime now() const { return services_.clock->uptime(); }

  const PunchOffer offer_;
  const std::vector<RemoteEndpoint> phone_;
  const Bytes deviceKey_;
  const net::CertifiedKeyRef identity_;
  const Services services_;
  const SerialQueueRef queue_;
  const Logger log_{LogCategory::punch};

  PunchListenerRef listener_;
  std::vector<net::ConnectionRef> arrivals_;
  int arrivalCount_ = 0;
  MappingKind macMapping_ = MappingKind::unknown;
  std::optional<Uptime> answeredAt_;
  Reply reply_;
  Done done_;
  WorkItemRef safetyDeadline_;
  WorkItemRef phoneDeadline_;
};

void PunchTester::Run::start(Reply reply, Done done) {
  reply_ = std::move(reply);
  done_ = std::move(done);
  listener_ = services_.makeListener ? services_.makeListener(identity_) : nullptr;
  if (!listener_) return finish(std::nullopt);

  const std::weak_ptr<Run> weak = weak_from_this();
  listener_->setNewConnectionHandler([weak](net::ConnectionRef connection) {
    if (auto run = weak.lock()) run->arrived(connection);
  });
  listener_->setStateHandler([weak](net::ListenerState state, const std::optional<net::NetError>&) {
    auto run = weak.lock();
    if (!run || !run->live()) return;
    if (state == net::ListenerState::failed) return run->finish(std::nullopt);
    if (state == net::ListenerState::ready && run->listener_->port()) run->prepare();
  });
  listener_->start(queue_);
  safetyDeadline_ = queue_->asyncAfter(kSafetyDeadline, [weak] {
    if (auto run = weak.lock(); run && run->live()) run->finish(false);
  });
}

void PunchTester::Run::prepare() {
  auto port = listener_->datagramPort();
  if (!port) return finish(std::nullopt);
  const std::weak_ptr<Run> weak = weak_from_this();
  auto whenDiscovered = [weak, port](std::variant<UDPProbe::Discovery, ProbeFailure> result) {
    if (auto run = weak.lock()) run->discovered(result, port);
  };
  UDPProbe::discover(port, PunchNetwork::direct, services_.stun, /*trace=*/{},
                     std::move(whenDiscovered));
}

void PunchTester::Run::discovered(const std::variant<UDPProbe::Discovery, ProbeFailure>& result,
                                  const net::DatagramPortRef& port) {
  if (!live()) return;
  const auto* discovery = std::get_if<UDPProbe::Discovery>(&result);
  if (!discovery || ipv4Class(discovery->mapped.address) != IPv4Class::publicAddress)
    return finish(std::nullopt);
  macMapping_ = discovery->mapping;
  RemoteEndpoint mapped{discovery->mapped.address, discovery->mapped.port};
  const std::weak_ptr<Run> weak = weak_from_this();
  UDPProbe::punch(port, phone_, PunchNetwork::direct, [weak, mapped] {
    if (auto run = weak.lock()) run->punched(mapped);
  });
}

void PunchTester::Run::punched(const RemoteEndpoint& mapped) {
  if (!live()) return;
  replyOnce(PunchAnswer{.testID = offer_.testID, .candidates = {mapped}, .mapping = macMapping_});
  answeredAt_ = now();
  const std::weak_ptr<Run> weak = weak_from_this();
  phoneDeadline_ = queue_->asyncAfter(kPhoneDeadline, [weak] {
    if (auto run = weak.lock(); run && run->live()) run->finish(false);
  });
}

void PunchTester::Run::arrived(const net::ConnectionRef& connection) {
  if (!live() || arrivalCount_ >= kMostArrivals) {
    connection->cancel();
    return;
  }
  ++arrivalCount_;
  arrivals_.push_back(connection);
  const std::weak_ptr<Run> weak = weak_from_this();
  const std::weak_ptr<net::Connection> weakConnection = connection;
  connection->setStateHandler(
      [weak, weakConnection, seenReady = false](net::ConnectionState state,
                                                const std::optional<net::NetError>&) mutable {
        if (state != net::ConnectionState::ready || seenReady) return;
        seenReady = true;
        auto run = weak.lock();
        auto connection = weakConnection.lock();
        if (run && connection) run->readProof(connection);
      });
  connection->start(queue_);
}

void PunchTester::Run::readProof(const net::ConnectionRef& connection) {
  const std::weak_ptr<Run> weak = weak_from_this();
  const std::weak_ptr<net::Connection> weakConnection = connection;
  connection->receive(kProofLength, [weak, weakConnection](std::optional<Bytes> content,
                                                           const std::optional<net::NetError>&) {
    auto run = weak.lock();
    auto connection = weakConnection.lock();
    if (run && connection) run->proofRead(connection, content);
  });
}

void PunchTester::Run::proofRead(const net::ConnectionRef& connection,
                                 const std::optional<Bytes>& content) {
  if (!live() || !content || content->empty()) return;
  const auto exporter = QBASecurity::exporterSecret(*connection);
  if (exporter &&
      QBASecurity::constantTimeEqual(*content, QBASecurity::pairingProof(deviceKey_, *exporter)))
    return finish(true);
  log_.notice("punch test: a connection came without the phone's proof");
  std::erase(arrivals_, connection);
  connection->cancel();
}

void PunchTester::Run::finish(bool reached) {
  if (!live()) return;
  const std::int64_t milliseconds =
      reached && answeredAt_
          ? std::chrono::duration_cast<std::chrono::nanoseconds>(now() - *answeredAt_).count() /
                1'000'000
          : 0;
  const PunchCheck check{.reached = reached,
                         .milliseconds = milliseconds,
                         .phoneMapping = offer_.mapping,
                         .macMapping = macMapping_,
                         .at = services_.clock->now()};
  log_.notice("punch test: {} in {} ms; phone mapping {}, Mac mapping {}",
              reached ? "reached" : "not reached", milliseconds, text(offer_.mapping),
              text(macMapping_));
  finish(std::optional(check));
}

void PunchTester::Run::finish(std::optional<PunchCheck> check) {
  if (!live()) return;
  auto done = std::exchange(done_, nullptr);
  for (const auto& connection : arrivals_) connection->cancel();
  arrivals_.clear();
  if (listener_) listener_->cancel();
  listener_.reset();
  if (safetyDeadline_) safetyDeadline_->cancel();
  if (phoneDeadline_) phoneDeadline_->cancel();
  // A test that ends before it answered still tells the phone, once.
  replyOnce(decliningAnswer(offer_));
  done(check);
}

void PunchTester::Run::replyOnce(PunchAnswer answer) {
  if (auto reply = std::exchange(reply_, nullptr)) reply(std::move(answer));
}

// --- the tester ---

std::shared_ptr<PunchTester> PunchTester::make(Services services) {
  check(services.mainQueue != nullptr, "the punch tester needs a main queue");
  check(services.clock != nullptr, "the punch tester needs a clock");
  check(services.makeListener != nullptr, "the punch tester needs a maker of punch listeners");
  return std::shared_ptr<PunchTester>(new PunchTester(std::move(services)));
}

PunchTester::PunchTester(Services services)
    : services_(std::move(services)),
      queue_(SerialQueue::make("qba.punch", SerialQueue::QoS::utility, services_.clock)) {}

PunchTester::~PunchTester() = default;

void PunchTester::handle(const PunchOffer& offer, const Bytes& deviceKey, Reply reply) {
  auto phone = PunchPolicy::usable(offer.candidates);
  if (running_) return decline("busy", offer, reply);
  if (phone.empty()) return decline("no public address from the phone", offer, reply);
  auto identity =
      services_.makeIdentity ? services_.makeIdentity(deviceKey) : PunchIdentity::make(deviceKey);
  if (!identity) return decline("no identity", offer, reply);

  log_.notice("punch test: offer from a phone (mapping {})", text(offer.mapping));
  auto run = std::make_shared<Run>(offer, std::move(phone), deviceKey, std::move(identity),
                                   services_, queue_);
  running_ = run;
  const std::weak_ptr<PunchTester> weak = weak_from_this();
  auto done = [weak](std::optional<PunchCheck> check) {
    if (auto tester = weak.lock()) tester->runEnded(check);
  };
  queue_->async([run, reply = std::move(reply), done = std::move(done)]() mutable {
    run->start(std::move(reply), std::move(done));
  });
}

void PunchTester::runEnded(const std::optional<PunchCheck>& check) {
  if (!check) log_.notice("punch test: could not prepare (no STUN answer or no door)");
  const std::weak_ptr<PunchTester> weak = weak_from_this();
  services_.mainQueue->async([weak, check] {
    auto tester = weak.lock();
    if (!tester) return;
    tester->running_ = nullptr;
    if (check && tester->onResult) tester->onResult(*check);
  });
}

void PunchTester::declined(std::string_view reason) const {
  log_.notice("punch test: declined ({})", reason);
}

void PunchTester::decline(std::string_view reason, const PunchOffer& offer,
                          const Reply& reply) const {
  declined(reason);
  if (reply) reply(decliningAnswer(offer));
}

void PunchTester::phoneReported(const PunchReport& report) const {
  log_.notice("punch test, phone side: {} ({} ms, phone mapping {}, detail: {})",
              text(report.outcome), report.milliseconds, text(report.mapping), text(report.detail));
}

}  // namespace orva
