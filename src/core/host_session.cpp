/*
 * Carries one phone connection from wiring to teardown: it links the parts, gates everything
 * behind a hello, routes decoded messages and ends the parts when the connection reports its
 * close. Frames enter through frameArrived(), while the public senders and close() post blocks to
 * queue_, so both meet on one serial queue and didHello_ and closed_ can be plain bools. The order
 * is make(), setDelegate(), then start(). Closing takes two steps: closeOnQueue() asks the
 * connection to close, and didClose() does the teardown once the connection reports back.
 */
#include "core/host_session.h"

#include "core/connection_end.h"
#include "platform/log/logger.h"
#include "protocol/byte_reader.h"
#include "protocol/qba_security.h"
#include "values/version_gap.h"

namespace orva {

namespace {

// A function-local static is built on first use, so the logger does not depend on the
// initialization order of other globals.
const Logger& sessionLog() {
  static const Logger log(LogCategory::session);
  return log;
}

constexpr const char* kNoVerdictNotice = "Mac 앱이 준비되지 않았습니다.";
constexpr const char* kNoInputNotice =
    "Mac에서 '손쉬운 사용' 권한이 없어 마우스·키보드 제어가 되지 않습니다. 메뉴 막대의 ORVA "
    "아이콘에서 권한을 허용해 주세요.";

}  // namespace

// Two steps are needed because weak_from_this() yields an empty pointer until a shared_ptr owns
// the object, so assemble() cannot run inside the constructor. Plain new is used since the
// constructor is private and std::make_shared could not reach it.
std::shared_ptr<HostSession> HostSession::make(Uuid id, net::ConnectionRef connection,
                                               std::string hostID, std::string hostName,
                                               SerialQueueRef queue, bool started,
                                               Environment environment) {
  std::shared_ptr<HostSession> session(new HostSession(id, std::move(connection), std::move(hostID),
                                                       std::move(hostName), std::move(queue),
                                                       started, std::move(environment)));
  session->assemble();
  return session;
}

// Members initialize in the header's declaration order, and two initializers rely on it: queue_
// reads environment.clock before environment is moved into environment_, and connection_ takes the
// finished queue_ member, because the queue parameter may already be moved from. Keep that order
// when adding fields.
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
      connection_(FramedConnection::make(std::move(connection), queue_)) {
  connection_->maxIncomingBytes = kMaxBytesBeforeLogin;
}

HostSession::~HostSession() = default;

// The parts are built in dependency order: monitors_ takes input_, and sound_ asks stream_ for its
// pipeline, so stream_ must exist first. Callbacks capture the session weakly, because the session
// owns the parts and a strong capture would form a cycle that keeps it alive.
void HostSession::assemble() {
  const std::weak_ptr<HostSession> weak = weak_from_this();
  const auto send = [weak](const HostMessage& message) {
    if (auto self = weak.lock()) self->sendNow(message);
  };
  input_ = std::make_shared<SessionInput>(queue_);
  monitors_ = SessionMonitors::make(queue_, environment_, input_,
                                    SessionMonitors::Outlet{
                                        .send = send,
                                        .closeSilently =
                                            [weak] {
                                              if (auto self = weak.lock()) {
                                                self->closeOnQueue(std::nullopt);
                                              }
                                            },
                                    });
  stream_ = SessionStream::make(
      queue_, {.session = id_, .hostID = hostID_, .hostName = hostName_}, environment_, connection_,
      SessionStream::Outlet{
          .send = send,
          .advise =
              [weak](std::string text) {
                if (auto self = weak.lock()) self->advise(std::move(text));
              },
          .pictureSeen =
              [weak] {
                auto self = weak.lock();
                return self && self->notices_.open;
              },
          .stats =
              [weak](const StatsMessage& stats, const std::string& resolution) {
                // Runs on the stream's own queue, so it reads nothing but delegate_, which is set
                // before start(). State confined to the session queue must not be touched here.
                auto self = weak.lock();
                if (self && self->delegate_) self->delegate_->statsArrived(stats, resolution);
              },
      });
  sound_ = SessionSound::make(
      id_, queue_, environment_, connection_,
      SessionSound::Outlet{
          .send = send,
          .changed =
              [weak](PhoneSound sound) {
                if (auto self = weak.lock()) self->reportSound(sound);
              },
          .videoStarted =
              [weak] {
                auto self = weak.lock();
                return self && self->stream_->videoStarted();
              },
          .quality =
              [weak] {
                // With the session gone the quality falls back to high, just as videoStarted
                // answers false.
                auto self = weak.lock();
                return self ? self->stream_->quality() : StreamQuality::high;
              },
          .videoBitrate =
              [pipeline = std::weak_ptr<StreamPipeline>(stream_->pipeline())]() -> std::int64_t {
            // Holds the pipeline itself weakly instead of going through the session; once the
            // pipeline is gone the bitrate reads 0.
            auto held = pipeline.lock();
            return held ? held->targetBitrate() : 0;
          },
      });
  // The stream needs the sound and the sound needed the stream, so the stream gets its partners in
  // this later call rather than in make().
  stream_->setParts({.input = input_, .sound = sound_, .monitors = monitors_});
}

std::int64_t HostSession::queuedPeak() const { return stream_->queuedPeak(); }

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
    // The session holds connection_ and connection_ holds this closure, so the session lives at
    // least as long as the handler stays installed.
    self->didClose(error);
  };
  // Called last, so the handlers above are in place before the first report can arrive.
  connection_->start(started_);
}

void HostSession::connectionReady() {
  // Taken before any hello is judged, because verify() and proves() both receive it; until then
  // exporter_ is empty.
  exporter_ = QBASecurity::exporterSecret(*connection_->connection());
  if (!started_ && delegate_) delegate_->secured(shared_from_this());
}

void HostSession::frameArrived(MessageType type, const Bytes& body) {
  // Noted before decoding, so even a frame that is dropped below counts as a sign of life from the
  // phone.
  monitors_->phoneSpoke();
  std::optional<ClientMessage> message;
  try {
    message = decodeClientMessage(type, body);
  } catch (const ByteReader::Failure&) {
    return;  // dropped; the session stays
  }
  // Decoding can fail in two ways, by throwing or by returning nothing, and both drop just this
  // frame.
  if (!message) return;
  // Before login a hello is the one message accepted; any other decoded message ends the
  // connection without a notice.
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
  // Makes the hello count once. A hello sent after login comes back here through process() and is
  // ignored, so it cannot restart the stream or change the login.
  if (didHello_) return;
  if (hello.version != host::Welcome::kVersion) {
    handleOtherVersion(hello);
    return;
  }
  const Verdict verdict =
      delegate_ ? delegate_->verify(hello, exporter_) : Verdict::reject(kNoVerdictNotice);
  if (verdict.isReject()) {
    // Set before closing, because a rejection with a notice leaves the connection open for another
    // 200 ms, and a second hello in that time must not be judged again.
    didHello_ = true;
    // An empty notice becomes nullopt and closes at once, while a text such as kNoVerdictNotice is
    // sent first and the close follows after the grace.
    closeOnQueue(verdict.notice().empty() ? std::nullopt
                                          : std::optional<std::string>(verdict.notice()));
    return;
  }
  acceptLogin(verdict, hello);
}

void HostSession::acceptLogin(const Verdict& verdict, const HelloMessage& hello) {
  // The larger limit holds from the very next frame header on.
  isAuthenticated_ = true;
  // A body of 100,000 bytes, for example, exceeds the 65,536 limit before this line and fits the
  // 67,108,864 limit after it.
  connection_->maxIncomingBytes = kMaxBytesAfterLogin;
  // The owner already sees isAuthenticated() as true here. Public senders it calls from this
  // callback are queued, so their messages go out after the rest of this method has run.
  if (delegate_) delegate_->authenticated(shared_from_this(), verdict, hello);
  didHello_ = true;
  const auto& desktop = environment_.desktop;
  // A session without a desktop has nothing input could be refused by.
  const bool inputAllowed = desktop ? desktop->inputAllowed() : true;
  // Without a desktop this stays an empty function, which is tested before the call below and
  // logged as screen=false.
  const auto captureAllowed =
      desktop ? desktop->displays().captureAllowed : std::function<bool()>{};
  sessionLog().info("client hello: ax={} screen={}", inputAllowed,
                    captureAllowed ? captureAllowed() : false);
  // Passes through the notice gate, so the phone gets it with its first picture and not while it
  // is still connecting.
  if (!inputAllowed) advise(kNoInputNotice);
  // The desktop is touched only for a phone that logged in.
  std::function<std::shared_ptr<InputInjector>()> makeInjector;
  // Both factories stay empty without a desktop; otherwise each captures its own copy of the
  // desktop handle and asks it for the object when called.
  std::function<std::unique_ptr<SystemShortcuts>()> makeShortcuts;
  if (desktop) {
    makeInjector = [desktop] { return desktop->input(); };
    makeShortcuts = [desktop] { return desktop->shortcuts(); };
  }
  input_->begin(makeInjector, makeShortcuts,
                [connection = std::weak_ptr<FramedConnection>(connection_)](std::string text) {
                  // Sends straight over the connection, past the notice gate, and needs no live
                  // session.
                  if (auto held = connection.lock()) {
                    held->send(encoded(host::Notice{std::move(text)}));
                  }
                });
  monitors_->start();
  sound_->setWanted(hello.wantsAudio);
  // Begins last, after input, monitors and the sound wish are set. A displayID of 0 means no
  // particular display and becomes nullopt, while 3 is passed on as 3. A fit is never part of the
  // hello; it arrives later as a FitRequest.
  stream_->begin(StreamRequest{
      .displayID =
          hello.displayID == 0 ? std::nullopt : std::optional<std::uint32_t>(hello.displayID),
      .quality = hello.quality,
      .fps = hello.fps,
      .codec = hello.codec,
      .fit = std::nullopt,
  });
}

void HostSession::handleOtherVersion(const HelloMessage& hello) {
  // Also latches the hello, so a repeated one during the closing grace does not report the version
  // again.
  didHello_ = true;
  // A door's connection proves its key only in the hello; an unproved phone learns nothing.
  if (started_ && (!delegate_ || !delegate_->proves(hello, exporter_))) {
    closeOnQueue(std::nullopt);
    return;
  }
  // Reached without a proof when the connection did not come from a door, since proves() is asked
  // just for started_ connections.
  if (delegate_) delegate_->otherVersion(hello.version);
  closeOnQueue(VersionGap::notice(hello.version, host::Welcome::kVersion,
                                  environment_.macUpdatesItself(), environment_.downloadPage));
}

// --- messages after login ---

void HostSession::process(const ClientMessage& message) {
  // Dispatch is resolved at compile time by body type. There is no final else, so a message type
  // without a branch compiles and is silently ignored; add a branch here with each new type.
  std::visit(
      [this, &message](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, HelloMessage>) {
          handleHello(body);
        } else if constexpr (std::is_same_v<T, ConfigureMessage>) {
          stream_->configure(body);
        } else if constexpr (std::is_same_v<T, client::FrameAck>) {
          frameAcknowledged(body);
        } else if constexpr (std::is_same_v<T, client::Ping>) {
          sendNow(host::Pong{body.value});
        } else if constexpr (std::is_same_v<T, client::MouseMove>) {
          input_->move(body);
        } else if constexpr (std::is_same_v<T, client::MouseButtonEvent>) {
          input_->button(body);
        } else if constexpr (std::is_same_v<T, client::SetAudio>) {
          sound_->setWanted(body.on);
          // The wish alone is not enough in mid-session, so it is applied at once; at login
          // setWanted() runs without this because the stream has not begun.
          sound_->reconcile();
        } else if constexpr (std::is_same_v<T, client::Scroll>) {
          input_->scroll(body);
        } else if constexpr (std::is_same_v<T, client::ScrollMomentum>) {
          input_->fling(body);
        } else if constexpr (std::is_same_v<T, client::Key>) {
          input_->key(body);
        } else if constexpr (std::is_same_v<T, client::KeyRepeat>) {
          input_->keyRepeat(body);
        } else if constexpr (std::is_same_v<T, client::Text>) {
          input_->type(body);
        } else if constexpr (std::is_same_v<T, client::Action>) {
          input_->action(body);
        } else if constexpr (std::is_same_v<T, client::RegisterPlace> ||
                             std::is_same_v<T, client::IgnorePlace> ||
                             std::is_same_v<T, client::OutsideCheck> ||
                             std::is_same_v<T, client::ForgetPlace> ||
                             std::is_same_v<T, PunchOffer> || std::is_same_v<T, PunchReport>) {
          // Hands over the whole variant instead of the body, so the owner can tell these six
          // types apart itself.
          if (delegate_) delegate_->placeMessage(shared_from_this(), message);
        } else if constexpr (std::is_same_v<T, FitRequest>) {
          stream_->fitRequested(body);
        } else if constexpr (std::is_same_v<T, client::RequestKeyframe>) {
          stream_->requestKeyframe();
        } else if constexpr (std::is_same_v<T, client::Clipboard>) {
          monitors_->setClipboard(body.text, body.paste);
        }
      },
      message);
}

void HostSession::frameAcknowledged(const client::FrameAck& ack) {
  // An acknowledged frame is the proof that the phone has a picture, which is why the ack also
  // opens the notice gate.
  stream_->acknowledged(ack.frameID);
  pictureSeen();
}

void HostSession::reportSound(PhoneSound sound) {
  if (delegate_) delegate_->soundChanged(shared_from_this(), sound);
}

// --- notices and senders ---

void HostSession::advise(std::string text) {
  // The gate returns the texts that may go out now, so the loop may send nothing while the text
  // waits for pictureSeen().
  for (auto& released : notices_.advise(std::move(text))) sendNow(host::Notice{released});
}

void HostSession::pictureSeen() {
  if (closed_) return;
  for (auto& held : notices_.pictureSeen()) sendNow(host::Notice{held});
}

// Must run on the session queue. It bypasses the notice gate, so advisory texts belong in advise()
// instead.
void HostSession::sendNow(const HostMessage& message) { connection_->send(encoded(message)); }

void HostSession::sendNotice(std::string text) {
  // The strong capture keeps the session alive until the block has run; mutable lets the captured
  // text be moved on.
  queue_->async([self = shared_from_this(), text = std::move(text)]() mutable {
    self->advise(std::move(text));
  });
}

void HostSession::sendPaired(std::string hostID, std::string deviceID, Bytes key) {
  // The message is built on the calling thread and moved into the block, so nothing of the
  // caller's is read later.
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
  // closed_ marks a finished teardown, not a requested close; it turns true in didClose() alone.
  if (closed_) return;
  if (!notice) {
    connection_->close();
    return;
  }
  // Straight to the phone, past the notice gate: it is the last thing the phone hears.
  sendNow(host::Notice{std::move(*notice)});
  // Captures the connection rather than the session, as the delayed close needs nothing else.
  queue_->asyncAfter(kNoticeGrace, [connection = connection_] { connection->close(); });
}

void HostSession::didClose(const std::optional<net::NetError>& error) {
  if (closed_) return;
  // Set before the parts are ended, so a part that calls back into closeOnQueue() or a repeated
  // close report returns at once and the teardown runs once.
  closed_ = true;
  monitors_->stop();
  if (isAuthenticated()) sessionLog().notice("session closed: {}", ConnectionEnd::code(error));
  input_->end();
  stream_->end();
  sound_->end();
  // The owner hears last, when monitors, input, stream and sound have all been told to end.
  if (delegate_) delegate_->closed(shared_from_this(), error);
}

}  // namespace orva
