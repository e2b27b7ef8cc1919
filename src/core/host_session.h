#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/login_verdict.h"
#include "core/notice_gate.h"
#include "displays/values/screen_fit_size.h"
#include "menu/values/mac_menu_state.h"
#include "nat/values/punch_values.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/net/connection.h"
#include "platform/uuid.h"
#include "protocol/client_message.h"
#include "protocol/framed_connection.h"
#include "protocol/host_message.h"
#include "remote/values/outside_status.h"
#include "remote/values/place_list.h"

namespace orva {

// One phone's connection, from admission until the connection is gone: it turns the phone's hello
// into a login by asking the server for a verdict, dispatches the phone's messages once logged
// in, sends what the host has to say, and tears everything down exactly once at the end.
//
// Confined to its own serial queue ("qba.session", or the queue of the door that handed the
// connection over). The senders and close() may be called from any thread.
class HostSession : public std::enable_shared_from_this<HostSession> {
 public:
  using Verdict = LoginVerdict;

  // The stream a phone wants, or the one that runs.
  struct StreamRequest {
    std::optional<std::uint32_t> displayID;
    StreamQuality quality = StreamQuality::high;
    int fps = 60;
    VideoCodec codec = VideoCodec::hevc;
    std::optional<ScreenFit::Size> fit;
    friend bool operator==(const StreamRequest&, const StreamRequest&) = default;
  };

  // What the session needs to know of the rest of the program.
  struct Environment {
    std::shared_ptr<Clock> clock = systemClock();
    // Whether this computer updates its own app, so an outdated app is about to be replaced.
    std::function<bool()> macUpdatesItself = [] { return false; };
    // Where a person gets the current computer app.
    std::string downloadPage;
  };

  // Before login a body may be this large; afterwards the framed connection's own limit holds.
  static constexpr std::int64_t kMaxBytesBeforeLogin = 65'536;
  static constexpr std::int64_t kMaxBytesAfterLogin = 67'108'864;
  // A notice that ends the session gets this long to reach the phone before the close.
  static constexpr Duration kNoticeGrace = std::chrono::milliseconds(200);

  // `queue`: a door's queue, whose connection is already started; none makes a queue of its own.
  static std::shared_ptr<HostSession> make(Uuid id, net::ConnectionRef connection,
                                           std::string hostID, std::string hostName,
                                           SerialQueueRef queue, bool started,
                                           Environment environment);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // --- set by the server before start(); each runs on the session queue ---
  std::function<Verdict(const HelloMessage&, const std::optional<Bytes>& exporter)> verifier;
  std::function<bool(const HelloMessage&, const std::optional<Bytes>& exporter)> proofCheck;
  std::function<void(const std::shared_ptr<HostSession>&, const Verdict&, const HelloMessage&)>
      onAuthenticated;
  std::function<void(const std::shared_ptr<HostSession>&,
                     const std::optional<net::NetError>&)>
      onClosed;
  std::function<void(const std::shared_ptr<HostSession>&)> onSecured;
  std::function<void(const StatsMessage&, const std::string& resolution)> onStats;
  std::function<void(const std::shared_ptr<HostSession>&, const ClientMessage&)> onPlace;
  std::function<void(const std::shared_ptr<HostSession>&, MacMenuState::Sound)> onSound;
  std::function<void(std::uint16_t version)> onVersionMismatch;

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
  const StreamRequest& desired() const { return desired_; }

 private:
  HostSession(Uuid id, net::ConnectionRef connection, std::string hostID, std::string hostName,
              SerialQueueRef queue, bool started, Environment environment);

  void connectionReady();
  void frameArrived(MessageType type, const Bytes& body);
  void handleHello(const HelloMessage& hello);
  void acceptLogin(const Verdict& verdict, const HelloMessage& hello);
  void handleOtherVersion(const HelloMessage& hello);
  void process(const ClientMessage& message);
  void configure(const ConfigureMessage& message);
  void fitRequested();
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

  mutable std::mutex peakLock_;
  std::int64_t queuedPeak_ = 0;

  std::atomic<bool> isAuthenticated_{false};
  bool didHello_ = false;
  std::optional<Bytes> exporter_;
  StreamRequest desired_;
  bool audioWanted_ = false;
  bool closed_ = false;
  NoticeGate notices_;
};

using HostSessionRef = std::shared_ptr<HostSession>;

}  // namespace orva
