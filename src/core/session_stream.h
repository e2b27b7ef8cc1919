#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/display_catalog.h"
#include "core/display_wake.h"
#include "core/session_environment.h"
#include "core/session_input.h"
#include "core/session_monitors.h"
#include "core/session_sound.h"
#include "core/stream_request.h"
#include "displays/screen_fitter.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/task_chain.h"
#include "platform/uuid.h"
#include "protocol/framed_connection.h"
#include "protocol/host_message.h"
#include "values/fit_request.h"
#include "values/fit_status.h"

namespace orva {

// The session's screen stream: reconciling the wanted stream with the running one, giving the
// desktop the phone's shape (screen fit) or handing it back before a start, starting a run on the
// display the phone asked for, following that display when it moves or changes, following what
// happens to the fit outside the session, and restarting capture after failures. Reconciliations
// form a chain on the session queue, so starts, fit changes and stops of one session never
// overlap; each waits by callback, never by blocking, and the screen fitter (whose changes take
// seconds) answers on the session queue too.
class SessionStream : public std::enable_shared_from_this<SessionStream> {
 public:
  // What the stream asks of its session, on the session queue unless said otherwise.
  struct Outlet {
    std::function<void(const HostMessage&)> send;
    // An advisory notice, held until the phone shows the first picture.
    std::function<void(std::string)> advise;
    // Whether the phone has shown a picture yet.
    std::function<bool()> pictureSeen;
    // The pipeline's statistics, from the pipeline's own queue.
    std::function<void(const StatsMessage&, const std::string& resolution)> stats;
  };

  // The session's own parts the stream moves along with it.
  struct Parts {
    std::shared_ptr<SessionInput> input;
    std::shared_ptr<SessionSound> sound;
    std::shared_ptr<SessionMonitors> monitors;
  };

  struct Identity {
    Uuid session;  // the owner of the session's fit towards the screen fitter
    std::string hostID;
    std::string hostName;
  };

  static std::shared_ptr<SessionStream> make(SerialQueueRef queue, Identity identity,
                                             const SessionEnvironment& environment,
                                             FramedConnectionRef connection, Outlet outlet);
  // Set once, before the phone logs in.
  void setParts(Parts parts) { parts_ = std::move(parts); }

  // At login: follows the desktop's display changes and starts the stream the hello asks for.
  void begin(StreamRequest wanted);
  void configure(const ConfigureMessage& message);
  void acknowledged(std::uint32_t frameID);
  void requestKeyframe() { pipeline_->requestKeyframe(); }
  // The phone turns screen fit on (at its screen's size) or off.
  void fitRequested(const FitRequest& request);
  // The last reconciliation may still be starting a stream: it is called off, and the pipeline
  // stops once it has ended.
  void end();

  const StreamRequest& desired() const { return desired_; }
  bool videoStarted() const { return videoStarted_; }
  // The quality of the running stream, or of the one asked for while none runs.
  StreamQuality quality() const;
  const std::shared_ptr<StreamPipeline>& pipeline() const { return pipeline_; }
  // The largest count of unsent bytes seen while the session streamed. Any thread.
  std::int64_t queuedPeak() const;

 private:
  // The phone size the running stream's fit was made for; none: no fit is applied.
  struct FitKey {
    std::optional<ScreenFit::Size> device;
    friend bool operator==(const FitKey&, const FitKey&) = default;
  };

  // One stream start, from the wanted request to a running pipeline or a failure.
  struct Run {
    StreamRequest request;
    TaskChain::TokenRef token;
    std::function<void()> done;
    Uptime started;
    int epoch = 0;
    bool woke = false;  // the display had to be waited for
    std::optional<std::uint32_t> switchedFrom;
  };

  SessionStream(SerialQueueRef queue, Identity identity, const SessionEnvironment& environment,
                Outlet outlet);

  using Aliases = std::vector<DisplayAliases::Alias>;
  using Proceed = std::function<void(bool goOn)>;

  void installPipelineCallbacks(const FramedConnectionRef& connection);

  // The desktop's displays and the fit's notices.
  void watchScreenFit();
  void observe(const char* name, bool ownOnly,
               std::function<void(SessionStream&, const Notification&)> handle);
  void displaysChanged();
  // How long ago the screen fitter last changed the displays; none when it never did.
  std::optional<Duration> sinceFitChange() const;
  bool fitPossible() const;

  // Reconciliation.
  void reconcile(bool checkCapture);
  void reconcileNow(bool checkCapture, const TaskChain::TokenRef& token,
                    std::function<void()> done);
  void reconcileWith(const Aliases& aliases, bool checkCapture, const TaskChain::TokenRef& token,
                     std::function<void()> done);

  // Screen fit before a start.
  void applyFit(const std::shared_ptr<Run>& run, Proceed proceed);
  void fitOff(const std::shared_ptr<Run>& run, Proceed proceed);
  void fitOn(const std::shared_ptr<Run>& run, Proceed proceed);
  void fitAnswered(const std::shared_ptr<Run>& run, const ScreenFitPolicy::Outcome& outcome,
                   const Proceed& proceed);
  void fitGaveUp(FitStatus::State state);
  void fitTurnedOff(FitStatus::State state);
  void refitNeeded();

  // One run.
  void run(const StreamRequest& request, const TaskChain::TokenRef& token,
           std::function<void()> done);
  void displayReady(const std::shared_ptr<Run>& run, DisplayWake::Outcome outcome);
  void lookForFittedDisplay(const std::shared_ptr<Run>& run, const DisplayCatalog& catalog,
                            const Aliases& aliases, int looks);
  void startOn(const std::shared_ptr<Run>& run, const DisplayCatalog& catalog);
  bool announce(Run& run, std::uint32_t displayID, const CaptureDisplay& display,
                const DisplayCatalog& catalog);
  void started(const Run& run);
  void failedStart(const std::shared_ptr<Run>& run, const std::string& error, bool noDisplay);
  void reportFailedStart(const std::shared_ptr<Run>& run, const std::string& error, bool noDisplay);

  // Capture restarts.
  void pipelineFailed(const std::string& text);
  void restartCapture(const std::string& text);

  const SerialQueueRef queue_;
  const Identity identity_;
  const std::shared_ptr<Clock> clock_;
  const DisplayWake::Probes displays_;
  const std::shared_ptr<NotificationBus> bus_;
  const std::shared_ptr<DisplayWatch> displayWatch_;
  const std::shared_ptr<ScreenFitter> fitter_;
  const QueueRef mainQueue_;
  const Outlet outlet_;
  const std::shared_ptr<StreamPipeline> pipeline_;
  Parts parts_;

  mutable std::mutex peakLock_;
  std::int64_t queuedPeak_ = 0;

  bool ended_ = false;
  StreamRequest desired_;
  std::optional<StreamRequest> running_;
  std::uint32_t currentDisplayID_ = 0;
  std::uint32_t captureDisplayID_ = 0;
  std::vector<DisplayInfo> displayInfos_;
  int refitEpoch_ = 0;  // raised each time the monitors changed under the fit
  FitKey fitApplied_;
  // What the phone hears the next time its fit is reported off; none: off.
  std::optional<FitStatus::State> fitOffState_;
  bool displayRecheckPending_ = false;
  std::vector<NotificationBus::Observation> fitObservers_;
  bool fitAnnounced_ = false;
  bool wakeRetried_ = false;
  bool videoStarted_ = false;
  int restartAttempts_ = 0;
  bool restartPending_ = false;
  TaskChain chain_;
  TaskChain::TokenRef task_;
};

}  // namespace orva
