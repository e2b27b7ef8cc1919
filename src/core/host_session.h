#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/display_catalog.h"
#include "core/display_wake.h"
#include "core/login_verdict.h"
#include "core/notice_gate.h"
#include "core/phone_sound.h"
#include "displays/display_watch.h"
#include "media/audio_capture.h"
#include "media/fling_decision.h"
#include "media/input_injector.h"
#include "media/mac_speaker_mute.h"
#include "media/scroll_momentum.h"
#include "media/stream_pipeline.h"
#include "media/system_shortcuts.h"
#include "platform/clipboard/pasteboard.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/task_chain.h"
#include "platform/log/logger.h"
#include "platform/net/connection.h"
#include "platform/power/display_sleep_blocker.h"
#include "platform/uuid.h"
#include "protocol/client_message.h"
#include "protocol/framed_connection.h"
#include "protocol/host_message.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"
#include "values/screen_fit_size.h"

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
    // The desktop's displays, for waiting until one can be streamed; without them the session
    // streams nothing.
    DisplayWake::Probes displays;
    // The desktop input of a logged-in phone; none leaves input messages unanswered.
    std::function<std::shared_ptr<InputInjector>()> makeInjector;
    // The system actions of a logged-in phone; none leaves them undone.
    std::function<std::unique_ptr<SystemShortcuts>()> makeShortcuts;
    // Whether this program may post input and capture the screen, for the log line of a login.
    std::function<bool()> inputAllowed = [] { return true; };
    // The sound capture of a session that streams sound; none leaves the phone without sound.
    std::function<std::shared_ptr<AudioCapture>()> makeAudio;
    // Silences the speakers while a phone plays the sound.
    std::shared_ptr<MacSpeakerMute> speakers;
    // The desktop's event loop, where the clipboard and the display's power are met; none shares
    // no clipboard and leaves the display free to sleep.
    QueueRef mainQueue;
    // The clipboard shared with a logged-in phone; none shares nothing either way.
    std::shared_ptr<Pasteboard> pasteboard;
    // Keeps the display awake while a phone watches it; none lets it sleep.
    std::shared_ptr<DisplaySleepBlocker> displaySleep;
    // Where the desktop's pointer is, in root window pixels, read on the session queue; none
    // tells the phone nothing of the pointer.
    std::function<std::optional<InputInjector::Point>()> pointerLocation;
    // Where the display configuration's changes are announced ("ORVADisplaysChanged"), and the
    // watch that announces them, started on the main queue by the first login; without them a
    // stream does not follow a display that moved or changed.
    std::shared_ptr<NotificationBus> bus;
    std::shared_ptr<DisplayWatch> displayWatch;
    // The screen stream's back end; none has no screen, so every stream fails to start.
    std::function<std::shared_ptr<StreamPipeline>()> makePipeline;
  };

  // Before login a body may be this large; afterwards the framed connection's own limit holds.
  static constexpr std::int64_t kMaxBytesBeforeLogin = 65'536;
  static constexpr std::int64_t kMaxBytesAfterLogin = 67'108'864;
  // A notice that ends the session gets this long to reach the phone before the close.
  static constexpr Duration kNoticeGrace = std::chrono::milliseconds(200);
  // Clipboard texts this large or larger stay on this computer.
  static constexpr std::size_t kMaxClipboardBytes = 1'000'000;

  // The pasteboard's text when it may go to the phone: plain text, not empty, not too large, and
  // not marked as secret or transient. Main queue.
  static std::optional<std::string> shareableClipboardText(Pasteboard& pasteboard);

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
  const StreamRequest& desired() const { return desired_; }
  const std::shared_ptr<StreamPipeline>& pipeline() const { return pipeline_; }

 private:
  // One stream start, from the wanted request to a running pipeline or a failure.
  struct StreamRun {
    StreamRequest request;
    TaskChain::TokenRef token;
    std::function<void()> done;
    Uptime started;
    int epoch = 0;
    bool woke = false;  // the display had to be waited for
    std::optional<std::uint32_t> switchedFrom;
  };

  // Seconds in a row without any frame from the phone.
  struct PhoneWatch {
    int silentTicks = 0;
    friend bool operator==(const PhoneWatch&, const PhoneWatch&) = default;
  };

  HostSession(Uuid id, net::ConnectionRef connection, std::string hostID, std::string hostName,
              SerialQueueRef queue, bool started, Environment environment);

  void connectionReady();
  void frameArrived(MessageType type, const Bytes& body);
  void handleHello(const HelloMessage& hello);
  void acceptLogin(const Verdict& verdict, const HelloMessage& hello);
  void handleOtherVersion(const HelloMessage& hello);
  void installPipelineCallbacks();
  void process(const ClientMessage& message);
  void configure(const ConfigureMessage& message);
  void frameAcknowledged(const client::FrameAck& ack);
  void fitRequested();
  // Input; nothing happens without an injector.
  void mouseButton(const client::MouseButtonEvent& event);
  void key(const client::Key& event);
  void scroll(const client::Scroll& event);
  void fling(const client::ScrollMomentum& event);
  void action(const client::Action& event);
  void typeText(const client::Text& event);
  ScrollMomentum* momentum();
  void stopMomentum();
  // The stream.
  void reconcileStream(bool checkCapture);
  void reconcileNow(bool checkCapture, const TaskChain::TokenRef& token,
                    std::function<void()> done);
  void runStream(const StreamRequest& request, const TaskChain::TokenRef& token,
                 std::function<void()> done);
  bool applyFit(const StreamRun& run) const;
  void displayReady(const std::shared_ptr<StreamRun>& run, DisplayWake::Outcome outcome);
  bool announce(StreamRun& run, std::uint32_t displayID, const CaptureDisplay& display,
                const DisplayCatalog& catalog);
  void followWithInput(const CaptureDisplay& display, bool switched);
  void streamStarted(const StreamRun& run);
  void failedStart(const std::shared_ptr<StreamRun>& run, const std::string& error, bool noDisplay);
  void giveUpSound();
  void handlePipelineError(const std::string& text);
  void restartCapture(const std::string& text);
  void stopStreamForTeardown();
  // Sound.
  AudioCapture* audio();
  void installAudioCallbacks();
  int audioBitrate() const;
  void reconcileAudio();
  void reconcileAudioNow(std::function<void()> done);
  void audioFailed(const std::string& text);
  void soundDelivered();
  void handSpeakersBack();
  void stopSoundForTeardown();
  // The monitors: the pointer, the phone's signs of life, the clipboard and the display's sleep.
  // The streamed display's changes (host_session_fit.cpp).
  void watchScreenFit();
  void displaysChanged();
  void startMonitors();
  void stopMonitors();
  void startCursorMonitor();
  void pollCursor();
  void startPhoneWatch();
  void phoneWatchTick();
  void startClipboardMonitor();
  void checkClipboard();
  void sendClipboard(std::optional<std::string> text);
  void setClipboard(std::string text, bool paste);
  void typePaste();
  void holdDisplayAwake();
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

  mutable std::mutex peakLock_;
  std::int64_t queuedPeak_ = 0;

  const std::shared_ptr<StreamPipeline> pipeline_;

  std::atomic<bool> isAuthenticated_{false};
  bool didHello_ = false;
  std::optional<Bytes> exporter_;
  bool closed_ = false;
  NoticeGate notices_;

  // Input, made at login.
  std::shared_ptr<InputInjector> injector_;
  std::shared_ptr<ScrollMomentum> momentum_;
  std::unique_ptr<SystemShortcuts> shortcuts_;
  FlingDecision flings_;

  // The stream.
  StreamRequest desired_;
  std::optional<StreamRequest> runningRequest_;
  std::uint32_t currentDisplayID_ = 0;
  std::uint32_t captureDisplayID_ = 0;
  std::vector<DisplayInfo> displayInfos_;
  int refitEpoch_ = 0;
  std::vector<NotificationBus::Observation> fitObservers_;
  bool fitAnnounced_ = false;
  bool wakeRetried_ = false;
  bool videoStarted_ = false;
  int restartAttempts_ = 0;
  bool restartPending_ = false;
  TaskChain streamChain_;
  TaskChain::TokenRef streamTask_;

  // Sound.
  std::shared_ptr<AudioCapture> audio_;
  TaskChain audioChain_;
  TaskChain::TokenRef audioTask_;
  bool audioWanted_ = false;
  bool audioGaveUp_ = false;
  bool audioRunning_ = false;
  int audioAttempts_ = 0;
  bool speakerHeld_ = false;

  // The monitors, on the session queue.
  RepeatingTimerRef cursorTimer_;
  InputInjector::Point lastCursor_{-1, -1};
  PhoneWatch phoneWatch_;
  RepeatingTimerRef watchTimer_;
  // The monitors, on the main queue.
  RepeatingTimerRef clipboardTimer_;
  std::int64_t lastChangeCount_ = 0;
  std::uint32_t sleepAssertion_ = 0;
};

using HostSessionRef = std::shared_ptr<HostSession>;

}  // namespace orva
