#include "core/host_session.h"

#include "core/connection_end.h"
#include "media/text_typing.h"
#include "protocol/byte_reader.h"
#include "protocol/qba_security.h"
#include "values/version_gap.h"

namespace orva {

namespace {

const Logger& sessionLog() {
  static const Logger log(LogCategory::session);
  return log;
}

// The stream of an environment without a screen: every start fails, and says why.
std::shared_ptr<StreamPipeline> screenlessPipeline(std::shared_ptr<Clock> clock) {
  StreamPipeline::Components components;
  components.clock = std::move(clock);
  components.openScreen = [](const ScreenSource::Request&) -> ScreenSource::OpenResult {
    return ScreenSource::Failure{.lasting = true, .description = "no screen in this environment"};
  };
  components.openEncoder = [](const video::SessionSpec&) -> video::OpenResult {
    return std::int32_t{-1};
  };
  return StreamPipeline::make(std::move(components));
}

constexpr const char* kNoVerdictNotice = "Mac 앱이 준비되지 않았습니다.";
constexpr const char* kNoInputNotice =
    "Mac에서 '손쉬운 사용' 권한이 없어 마우스·키보드 제어가 되지 않습니다. 메뉴 막대의 ORVA "
    "아이콘에서 권한을 허용해 주세요.";

}  // namespace

std::shared_ptr<HostSession> HostSession::make(Uuid id, net::ConnectionRef connection,
                                               std::string hostID, std::string hostName,
                                               SerialQueueRef queue, bool started,
                                               Environment environment) {
  return std::shared_ptr<HostSession>(new HostSession(id, std::move(connection), std::move(hostID),
                                                      std::move(hostName), std::move(queue),
                                                      started, std::move(environment)));
}

HostSession::HostSession(Uuid id, net::ConnectionRef connection, std::string hostID,
                         std::string hostName, SerialQueueRef queue, bool started,
                         Environment environment)
    : id_(id),
      queue_(queue ? std::move(queue)
                   : SerialQueue::make("qba.session", SerialQueue::QoS::userInteractive,
                                       environment.clock)),
      started_(started),
      hostID_(std::move(hostID)),
      hostName_(std::move(hostName)),
      environment_(std::move(environment)),
      connection_(FramedConnection::make(std::move(connection), queue_)),
      pipeline_(environment_.makePipeline ? environment_.makePipeline()
                                          : screenlessPipeline(environment_.clock)),
      streamChain_(queue_),
      audioChain_(queue_) {
  connection_->maxIncomingBytes = kMaxBytesBeforeLogin;
}

HostSession::~HostSession() = default;

std::int64_t HostSession::queuedPeak() const {
  std::lock_guard guard(peakLock_);
  return queuedPeak_;
}

// --- start and the connection's reports ---

void HostSession::start() {
  const std::weak_ptr<HostSession> weak = weak_from_this();
  connection_->onReady = [weak] {
    if (auto self = weak.lock()) self->connectionReady();
  };
  // A session whose network path is gone ends; the phone will connect again.
  connection_->onWaiting =
      [connection = std::weak_ptr<FramedConnection>(connection_)](const net::NetError&) {
        if (auto held = connection.lock()) held->close();
      };
  connection_->onMessage = [weak](MessageType type, Bytes body) {
    if (auto self = weak.lock()) self->frameArrived(type, body);
  };
  // Held strongly: the teardown must run even when the server has let go of the session.
  connection_->onClose = [self = shared_from_this()](const std::optional<net::NetError>& error) {
    self->didClose(error);
  };
  installPipelineCallbacks();
  connection_->start(started_);
}

void HostSession::installPipelineCallbacks() {
  const std::weak_ptr<FramedConnection> connection = connection_;
  const std::weak_ptr<HostSession> weak = weak_from_this();
  pipeline_->sendMessage = [connection](Frame frame) {
    if (auto held = connection.lock()) held->send(std::move(frame));
  };
  pipeline_->queuedBytes = [connection, weak]() -> std::int64_t {
    auto held = connection.lock();
    const std::int64_t queued = held ? held->queuedBytes() : 0;
    if (auto self = weak.lock()) {
      std::lock_guard guard(self->peakLock_);
      self->queuedPeak_ = std::max(self->queuedPeak_, queued);
    }
    return queued;
  };
  pipeline_->onStats = [weak](const StatsMessage& stats, const std::string& resolution) {
    auto self = weak.lock();
    if (!self) return;
    if (self->delegate_) self->delegate_->statsArrived(stats, resolution);
    // Frames flow again: capture is back.
    if (stats.fps > 0) self->queue_->async([self] { self->restartAttempts_ = 0; });
  };
  pipeline_->onError = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->handlePipelineError(text);
  };
}

void HostSession::connectionReady() {
  exporter_ = QBASecurity::exporterSecret(*connection_->connection());
  if (!started_ && delegate_) delegate_->secured(shared_from_this());
}

void HostSession::frameArrived(MessageType type, const Bytes& body) {
  // Any frame is a sign of life, even one that does not decode.
  phoneWatch_.silentTicks = 0;
  std::optional<ClientMessage> message;
  try {
    message = decodeClientMessage(type, body);
  } catch (const ByteReader::Failure&) {
    return;  // dropped; the session stays
  }
  if (!message) return;
  if (isAuthenticated()) {
    process(*message);
  } else if (const auto* hello = std::get_if<HelloMessage>(&*message)) {
    handleHello(*hello);
  } else {
    closeOnQueue(std::nullopt);
  }
}

// --- hello and login ---

void HostSession::handleHello(const HelloMessage& hello) {
  if (didHello_) return;
  if (hello.version != host::Welcome::kVersion) {
    handleOtherVersion(hello);
    return;
  }
  const Verdict verdict =
      delegate_ ? delegate_->verify(hello, exporter_) : Verdict::reject(kNoVerdictNotice);
  if (verdict.isReject()) {
    didHello_ = true;
    closeOnQueue(verdict.notice().empty() ? std::nullopt
                                          : std::optional<std::string>(verdict.notice()));
    return;
  }
  acceptLogin(verdict, hello);
}

void HostSession::acceptLogin(const Verdict& verdict, const HelloMessage& hello) {
  // The larger limit holds from the very next frame header on.
  isAuthenticated_ = true;
  connection_->maxIncomingBytes = kMaxBytesAfterLogin;
  if (delegate_) delegate_->authenticated(shared_from_this(), verdict, hello);
  didHello_ = true;
  const bool inputAllowed = environment_.inputAllowed();
  sessionLog().info(
      "client hello: ax={} screen={}", inputAllowed,
      environment_.displays.captureAllowed ? environment_.displays.captureAllowed() : false);
  if (!inputAllowed) advise(kNoInputNotice);
  // The desktop is touched only for a phone that logged in.
  if (environment_.makeInjector) injector_ = environment_.makeInjector();
  if (environment_.makeShortcuts) {
    shortcuts_ = environment_.makeShortcuts();
    shortcuts_->onNotice = [connection =
                                std::weak_ptr<FramedConnection>(connection_)](std::string text) {
      if (auto held = connection.lock()) held->send(encoded(host::Notice{std::move(text)}));
    };
  }
  startMonitors();
  watchScreenFit();
  desired_ = StreamRequest{
      .displayID =
          hello.displayID == 0 ? std::nullopt : std::optional<std::uint32_t>(hello.displayID),
      .quality = hello.quality,
      .fps = hello.fps,
      .codec = hello.codec,
      .fit = std::nullopt,
  };
  audioWanted_ = hello.wantsAudio;
  reconcileStream(false);
}

void HostSession::handleOtherVersion(const HelloMessage& hello) {
  didHello_ = true;
  // A door's connection proves its key only in the hello; an unproved phone learns nothing.
  if (started_ && (!delegate_ || !delegate_->proves(hello, exporter_))) {
    closeOnQueue(std::nullopt);
    return;
  }
  if (delegate_) delegate_->otherVersion(hello.version);
  closeOnQueue(VersionGap::notice(hello.version, host::Welcome::kVersion,
                                  environment_.macUpdatesItself(), environment_.downloadPage));
}

// --- messages after login ---

void HostSession::process(const ClientMessage& message) {
  std::visit(
      [this, &message](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, HelloMessage>) {
          handleHello(body);
        } else if constexpr (std::is_same_v<T, ConfigureMessage>) {
          configure(body);
        } else if constexpr (std::is_same_v<T, client::FrameAck>) {
          frameAcknowledged(body);
        } else if constexpr (std::is_same_v<T, client::Ping>) {
          sendNow(host::Pong{body.value});
        } else if constexpr (std::is_same_v<T, client::MouseMove>) {
          if (injector_) injector_->move(injector_->point(body.x, body.y));
        } else if constexpr (std::is_same_v<T, client::MouseButtonEvent>) {
          mouseButton(body);
        } else if constexpr (std::is_same_v<T, client::SetAudio>) {
          audioWanted_ = body.on;
          // Asking again is a new chance after giving up.
          if (body.on) {
            audioAttempts_ = 0;
            audioGaveUp_ = false;
          }
          reconcileAudio();
        } else if constexpr (std::is_same_v<T, client::Scroll>) {
          scroll(body);
        } else if constexpr (std::is_same_v<T, client::ScrollMomentum>) {
          fling(body);
        } else if constexpr (std::is_same_v<T, client::Key>) {
          key(body);
        } else if constexpr (std::is_same_v<T, client::KeyRepeat>) {
          if (injector_) injector_->key(body.code, true, body.modifiers, true);
        } else if constexpr (std::is_same_v<T, client::Text>) {
          typeText(body);
        } else if constexpr (std::is_same_v<T, client::Action>) {
          action(body);
        } else if constexpr (std::is_same_v<T, client::RegisterPlace> ||
                             std::is_same_v<T, client::IgnorePlace> ||
                             std::is_same_v<T, client::OutsideCheck> ||
                             std::is_same_v<T, client::ForgetPlace> ||
                             std::is_same_v<T, PunchOffer> || std::is_same_v<T, PunchReport>) {
          if (delegate_) delegate_->placeMessage(shared_from_this(), message);
        } else if constexpr (std::is_same_v<T, FitRequest>) {
          fitRequested();
        } else if constexpr (std::is_same_v<T, client::RequestKeyframe>) {
          pipeline_->requestKeyframe();
        } else if constexpr (std::is_same_v<T, client::Clipboard>) {
          setClipboard(body.text, body.paste);
        }
      },
      message);
}

void HostSession::configure(const ConfigureMessage& message) {
  desired_.quality = message.quality;
  desired_.fps = message.fps;
  // 0 keeps the display the phone asked for before.
  if (message.displayID != 0) desired_.displayID = message.displayID;
  reconcileStream(false);
}

void HostSession::frameAcknowledged(const client::FrameAck& ack) {
  pipeline_->handleAck(ack.frameID);
  if (restartAttempts_ > 0 && runningRequest_) restartAttempts_ = 0;
  pictureSeen();
}

// Virtual displays are not available on this computer yet, so screen fit cannot be offered.
void HostSession::fitRequested() {
  sendNow(FitStatus{.state = FitStatus::State::unsupported, .width = 0, .height = 0});
}

// --- notices and senders ---

void HostSession::advise(std::string text) {
  for (auto& released : notices_.advise(std::move(text))) sendNow(host::Notice{released});
}

void HostSession::pictureSeen() {
  if (closed_) return;
  for (auto& held : notices_.pictureSeen()) sendNow(host::Notice{held});
}

void HostSession::sendNow(const HostMessage& message) { connection_->send(encoded(message)); }

void HostSession::sendNotice(std::string text) {
  queue_->async([self = shared_from_this(), text = std::move(text)]() mutable {
    self->advise(std::move(text));
  });
}

void HostSession::sendPaired(std::string hostID, std::string deviceID, Bytes key) {
  queue_->async([self = shared_from_this(),
                 message = host::Paired{std::move(hostID), std::move(deviceID), std::move(key)}] {
    self->sendNow(message);
  });
}

void HostSession::sendPlaces(std::string hostID, PlaceList list) {
  queue_->async(
      [self = shared_from_this(), message = host::Places{std::move(hostID), std::move(list)}] {
        self->sendNow(message);
      });
}

void HostSession::sendOutsideStatus(std::string hostID, OutsideStatus status) {
  queue_->async([self = shared_from_this(),
                 message = host::OutsideStatusMessage{std::move(hostID), std::move(status)}] {
    self->sendNow(message);
  });
}

void HostSession::sendPunchAnswer(PunchAnswer answer) {
  queue_->async([self = shared_from_this(), answer = std::move(answer)] { self->sendNow(answer); });
}

// --- the end ---

void HostSession::close(std::optional<std::string> notice) {
  queue_->async([self = shared_from_this(), notice = std::move(notice)]() mutable {
    self->closeOnQueue(std::move(notice));
  });
}

void HostSession::closeOnQueue(std::optional<std::string> notice) {
  if (closed_) return;
  if (!notice) {
    connection_->close();
    return;
  }
  // Straight to the phone, past the notice gate: it is the last thing the phone hears.
  sendNow(host::Notice{std::move(*notice)});
  queue_->asyncAfter(kNoticeGrace, [connection = connection_] { connection->close(); });
}

void HostSession::didClose(const std::optional<net::NetError>& error) {
  if (closed_) return;
  closed_ = true;
  stopMonitors();
  for (auto& observer : fitObservers_) observer.cancel();
  fitObservers_.clear();
  if (isAuthenticated()) sessionLog().notice("session closed: {}", ConnectionEnd::code(error));
  stopMomentum();
  // Nothing the phone held stays pressed.
  if (injector_) injector_->releaseAll();
  stopStreamForTeardown();
  stopSoundForTeardown();
  if (delegate_) delegate_->closed(shared_from_this(), error);
}

}  // namespace orva
