#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "displays/display_watch.h"
#include "platform/dispatch/queue.h"
#include "platform/display_services.h"
#include "platform/spare_outputs.h"

namespace orva::test {

// Display services played in memory on a queue's clock, for the tests of whatever arranges
// displays: monitors with their modes and mirror sets, virtual displays, transactions, display
// events, and the faults a real system shows now and then. Changes become visible after a delay
// of the clock's time when the test asks for one; events come as a burst per change.
// Each virtual display takes one of the machine's video outputs, chosen as the X desktop chooses
// them; the test changes the outputs under a fit as drivers and other programs do.
class SimulatedDisplayServices final : public DisplayServices, public DisplayEventSource {
 public:
  // Each failing step gives `refused` with the code here; nothing means it succeeds.
  struct Faults {
    std::optional<int> refuseBegin{};
    std::optional<int> refuseMode{};
    std::optional<int> refuseMirror{};
    std::optional<int> refuseComplete{};
    bool refuseCreate = false;
    bool neverOnline = false;                  // a created virtual display is never listed
    std::optional<Duration> terminateAfter{};  // the system ends each new virtual display then
    bool unreadable = false;                   // reading the layout fails
    // An origin given to a virtual display lands this many points to the right of where it was
    // asked, as a server that rounds or clamps its placements does.
    std::int32_t virtualDrift = 0;
    // How long a change takes to show in what is read, and to be announced.
    Duration slow{};
    // A removed virtual display stays listed this long, mirrored by nothing, as one a driver is
    // slow to let go of.
    Duration lingering{};
  };

  // One display the test sets up; `mode` is one of `modes` or none.
  struct Monitor {
    std::uint32_t id = 0;
    Bounds bounds{};
    std::vector<Mode> modes{};
    std::optional<Mode> mode{};
    std::uint32_t mirrors = 0;
    bool inMirrorSet = false;
    std::uint32_t vendor = 0x10AC;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    std::optional<std::string> uuid{};
    std::string name{};
  };

  struct Step {
    enum class Kind { mode, mirror, origin };
    Kind kind;
    std::uint32_t display = 0;
    std::uint32_t value = 0;  // the mode, or the master
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Step&, const Step&) = default;
  };

  // Timers and events run on `queue`, on its clock.
  explicit SimulatedDisplayServices(QueueRef queue);
  ~SimulatedDisplayServices() override;

  // A 1× mode of that many pixels; ids count up from 1.
  static Mode mode(std::uint32_t id, std::int64_t width, std::int64_t height, double hertz = 60);
  static Mode hiDPIMode(std::uint32_t id, std::int64_t width, std::int64_t height,
                        double hertz = 60);

  void addMonitor(Monitor monitor);
  void setMain(std::uint32_t id);
  void removeMonitor(std::uint32_t id);
  void setWindows(std::optional<std::vector<Window>> windows);
  void setFaults(Faults faults);
  // Outputs 1 to `count`, spare as a dummy driver's are at start (four unless set); none is a
  // desktop that cannot make virtual displays, as Xvfb.
  void setSpareOutputs(int count);
  // What a driver's probe does: an output that showed a mode since says it is connected.
  void probe();
  // Another program puts the output in a monitor of its own, or lets go of it again.
  void takeOutput(std::uint32_t output);
  void giveBackOutput(std::uint32_t output);
  // A monitor is plugged into the output: connected, with its EDID.
  void plugMonitor(std::uint32_t output);
  // The output a virtual display is on; nothing once it is gone.
  std::optional<std::uint32_t> outputOf(std::uint32_t display) const;
  // A burst of `rounds` plain events for each display, `spacing` apart.
  void burst(const std::vector<std::uint32_t>& displays, int rounds, Duration spacing);

  // What the test inspects.
  int layoutReads() const;
  std::vector<std::vector<Step>> completedTransactions() const;
  int cancelledTransactions() const;
  std::vector<VirtualDescriptor> createdDescriptors() const;
  int restores() const;
  // The virtual displays that exist now, listed or not.
  std::vector<std::uint32_t> virtualDisplays() const;
  // Ends a virtual display as another program would.
  void terminate(std::uint32_t id);

  // DisplayServices
  std::optional<Layout> layout() override;
  std::vector<Mode> modes(std::uint32_t display) override;
  std::optional<std::vector<Window>> windows() override;
  std::variant<std::unique_ptr<Transaction>, Failure> beginConfiguration() override;
  void restorePermanent() override;
  bool virtualDisplaysAvailable() override;
  std::optional<std::uint32_t> createVirtual(const VirtualDescriptor& descriptor, QueueRef queue,
                                             std::function<void()> onTerminated) override;
  void removeVirtual(std::uint32_t display) override;

  // DisplayEventSource
  void start(Handler handler) override;

 private:
  class SimulatedTransaction;
  struct Virtual {
    std::uint32_t id = 0;
    QueueRef queue;
    std::function<void()> onTerminated;
    std::uint32_t output = 0;
  };
  struct Output {
    SpareOutputs::Output use;
    bool showedMode = false;  // since the last probe
  };
  struct State {
    std::vector<Monitor> monitors;  // in the system's order
    std::uint32_t mainID = 0;
    std::vector<std::uint32_t> hidden;  // virtual displays that never came online
  };

  // With the lock held.
  void show(State next, const std::vector<std::uint32_t>& changed,
            const std::vector<std::uint32_t>& added, const std::vector<std::uint32_t>& removed);
  const State& visible() const;
  Monitor* find(State& state, std::uint32_t id) const;
  std::optional<Failure> validate(const Step& step) const;
  Outcome complete(const std::vector<Step>& steps);
  bool isVirtual(std::uint32_t id) const;
  void cancelled();
  std::vector<SpareOutputs::Output> outputUses() const;
  Output* output(std::uint32_t id);
  // The display leaves its output, which keeps the mark of its last use.
  void freeOutputOf(const Virtual& made);
  void saveBeforeFirstChange();
  // A removed virtual display that lingers leaves the list once its time is up.
  void dropAfterLingering(std::uint32_t display);
  void announce(const std::vector<std::uint32_t>& changed, const std::vector<std::uint32_t>& added,
                const std::vector<std::uint32_t>& removed, Duration after);

  const QueueRef queue_;
  mutable std::mutex lock_;
  State truth_;                                  // what is, once every change has shown
  std::vector<std::pair<Uptime, State>> shows_;  // oldest first; what is read from its time on
  mutable State shown_;
  std::optional<State> saved_;
  std::optional<std::vector<Window>> windows_ = std::vector<Window>{};
  Faults faults_;
  std::vector<Output> outputs_;
  std::uint32_t uses_ = 0;
  std::uint32_t nextVirtualID_ = 1000;
  std::vector<Virtual> virtuals_;
  Handler handler_;

  mutable int layoutReads_ = 0;
  std::vector<std::vector<Step>> completed_;
  int cancelled_ = 0;
  std::vector<VirtualDescriptor> descriptors_;
  int restores_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orva::test
