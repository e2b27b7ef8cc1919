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
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/task_chain.h"
#include "protocol/framed_connection.h"
#include "protocol/host_message.h"

namespace orva {

// The session's screen stream: reconciling the wanted stream with the running one, starting a
// run on the display the phone asked for, following that display when it moves or changes, and
// restarting capture after failures. Reconciliations form a chain on the session queue, so starts
// and stops of one session never overlap; each waits by callback, never by blocking.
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
  // Virtual displays are not available on this computer yet, so screen fit cannot be offered.
  void fitRequested();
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

  void installPipelineCallbacks(const FramedConnectionRef& connection);
  void watchDisplays();
  void displaysChanged();
  void reconcile(bool checkCapture);
  void reconcileNow(bool checkCapture, const TaskChain::TokenRef& token,
                    std::function<void()> done);
  void run(const StreamRequest& request, const TaskChain::TokenRef& token,
           std::function<void()> done);
  bool applyFit(const Run& run) const;
  void displayReady(const std::shared_ptr<Run>& run, DisplayWake::Outcome outcome);
  bool announce(Run& run, std::uint32_t displayID, const CaptureDisplay& display,
                const DisplayCatalog& catalog);
  void started(const Run& run);
  void failedStart(const std::shared_ptr<Run>& run, const std::string& error, bool noDisplay);
  void pipelineFailed(const std::string& text);
  void restartCapture(const std::string& text);

  const SerialQueueRef queue_;
  const Identity identity_;
  const std::shared_ptr<Clock> clock_;
  const DisplayWake::Probes displays_;
  const std::shared_ptr<NotificationBus> bus_;
  const std::shared_ptr<DisplayWatch> displayWatch_;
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
  int refitEpoch_ = 0;
  std::vector<NotificationBus::Observation> displayObservers_;
  bool fitAnnounced_ = false;
  bool wakeRetried_ = false;
  bool videoStarted_ = false;
  int restartAttempts_ = 0;
  bool restartPending_ = false;
  TaskChain chain_;
  TaskChain::TokenRef task_;
};

}  // namespace orva
