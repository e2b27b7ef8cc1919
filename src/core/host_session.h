#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/login_verdict.h"
#include "core/notice_gate.h"
#include "core/phone_sound.h"
#include "core/session_environment.h"
#include "core/session_input.h"
#include "core/session_monitors.h"
#include "core/session_sound.h"
#include "core/session_stream.h"
#include "core/stream_request.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/uuid.h"
#include "protocol/client_message.h"
#include "protocol/framed_connection.h"
#include "protocol/host_message.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"

namespace orva {

// One phone's connection, from admission until the connection is gone: it turns the phone's hello
// into a login by asking its owner for a verdict, hands the phone's messages once logged in to its
// parts (the stream, the sound, the input and the monitors beside them), sends what the host has
// to say, and tears everything down exactly once at the end.
//
// Confined to its own serial queue ("qba.session", or the queue of the door that handed the
// connection over). The senders and close() may be called from any thread.
class HostSession : public std::enable_shared_from_this<HostSession> {
 public:
  using Verdict = LoginVerdict;

  using StreamRequest = orva::StreamRequest;
  using Environment = SessionEnvironment;

  // Before login a body may be this large; afterwards the framed connection's own limit holds.
  static constexpr std::int64_t kMaxBytesBeforeLogin = 65'536;
  static constexpr std::int64_t kMaxBytesAfterLogin = 67'108'864;
  // A notice that ends the session gets this long to reach the phone before the close.
  static constexpr Duration kNoticeGrace = std::chrono::milliseconds(200);
  static constexpr std::size_t kMaxClipboardBytes = SessionMonitors::kMaxClipboardBytes;

  static std::optional<std::string> shareableClipboardText(Pasteboard& pasteboard) {
    return SessionMonitors::shareableClipboardText(pasteboard);
  }

  // `queue`: a door's queue, whose connection is already started; none makes a queue of its own.
  static std::shared_ptr<HostSession> make(Uuid id, net::ConnectionRef connection,
                                           std::string hostID, std::string hostName,
                                           SerialQueueRef queue, bool started,
                                           Environment environment);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // What the session asks of its owner and tells it: on the session queue, but for the stream's
  // statistics, which come from the stream's own queue.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The verdict on the phone's hello.
    virtual Verdict verify(const HelloMessage& hello, const std::optional<Bytes>& exporter) = 0;
    // Whether a hello of another protocol version proves a key of its own, without judging it
    // (asked only on a connection a door handed over).
    virtual bool proves(const HelloMessage& hello, const std::optional<Bytes>& exporter) = 0;
    // The channel is secured (never told of a connection a door handed over).
    virtual void secured(const std::shared_ptr<HostSession>& session) = 0;
    virtual void authenticated(const std::shared_ptr<HostSession>& session, const Verdict& verdict,
                               const HelloMessage& hello) = 0;
    virtual void closed(const std::shared_ptr<HostSession>& session,
                        const std::optional<net::NetError>& error) = 0;
    virtual void statsArrived(const StatsMessage& stats, const std::string& resolution) = 0;
    // A place or punch message of a logged-in phone.
    virtual void placeMessage(const std::shared_ptr<HostSession>& session,
                              const ClientMessage& message) = 0;
    virtual void soundChanged(const std::shared_ptr<HostSession>& session, PhoneSound sound) = 0;
    // A phone of another protocol version was told so.
    virtual void otherVersion(std::uint16_t version) = 0;
  };

  // Set once, before start(); without one the host is not ready and every login is refused.
  void setDelegate(std::shared_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
  void start();
  // With a notice the phone hears it and the connection closes 200 ms later; without one it
  // closes at once. Any thread.
  void close(std::optional<std::string> notice = std::nullopt);

  // --- senders; any thread, in call order per thread ---
  // An advisory notice: held until the phone shows the first picture.
  void sendNotice(std::string text);
  void sendPaired(std::string hostID, std::string deviceID, Bytes key);
  void sendPlaces(std::string hostID, PlaceList list);
  void sendOutsideStatus(std::string hostID, OutsideStatus status);
  void sendPunchAnswer(PunchAnswer answer);

  const Uuid& id() const { return id_; }
  const SerialQueueRef& queue() const { return queue_; }
  bool isAuthenticated() const { return isAuthenticated_.load(); }
  // The largest count of unsent bytes seen while the session streamed.
  std::int64_t queuedPeak() const;
  // What the phone wants streamed; read on the session queue.
  const StreamRequest& desired() const { return stream_->desired(); }
  const std::shared_ptr<StreamPipeline>& pipeline() const { return stream_->pipeline(); }

 private:
  HostSession(Uuid id, net::ConnectionRef connection, std::string hostID, std::string hostName,
              SerialQueueRef queue, bool started, Environment environment);
  // Makes the parts, which hold the session weakly.
  void assemble();

  void connectionReady();
  void frameArrived(MessageType type, const Bytes& body);
  void handleHello(const HelloMessage& hello);
  void acceptLogin(const Verdict& verdict, const HelloMessage& hello);
  void handleOtherVersion(const HelloMessage& hello);
  void process(const ClientMessage& message);
  void frameAcknowledged(const client::FrameAck& ack);
  void reportSound(PhoneSound sound);
  void advise(std::string text);
  void pictureSeen();
  void sendNow(const HostMessage& message);
  void closeOnQueue(std::optional<std::string> notice);
  void didClose(const std::optional<net::NetError>& error);

  const Uuid id_;
  const SerialQueueRef queue_;
  const bool started_;
  const std::string hostID_;
  const std::string hostName_;
  const Environment environment_;
  const FramedConnectionRef connection_;
  std::shared_ptr<Delegate> delegate_;

  std::atomic<bool> isAuthenticated_{false};
  bool didHello_ = false;
  std::optional<Bytes> exporter_;
  bool closed_ = false;
  NoticeGate notices_;

  std::shared_ptr<SessionInput> input_;
  std::shared_ptr<SessionMonitors> monitors_;
  std::shared_ptr<SessionSound> sound_;
  std::shared_ptr<SessionStream> stream_;
};

using HostSessionRef = std::shared_ptr<HostSession>;

}  // namespace orva
