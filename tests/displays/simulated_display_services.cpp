/*
 * Simulates a display server in memory: monitors, modes, mirroring, virtual displays on spare
 * outputs, and failures a test can switch on. A change copies truth_, edits the copy and passes it
 * to show, which makes it the truth at once but lets layout readers and the handler learn of it
 * after faults_.slow. Transactions collect checked steps and apply them together on completion.
 * The first completed transaction or created virtual display saves the layout that
 * restorePermanent brings back. The helpers show, visible, announce and outputUses take no lock
 * themselves: their callers here hold lock_.
 */
#include "simulated_display_services.h"

#include <algorithm>

namespace orva::test {

// Steps are checked as they come in but change nothing before complete. The owner is held by
// reference, so it must outlive its transactions.
class SimulatedDisplayServices::SimulatedTransaction final : public DisplayServices::Transaction {
 public:
  explicit SimulatedTransaction(SimulatedDisplayServices& owner) : owner_(owner) {}
  ~SimulatedTransaction() override {
    // A transaction dropped without complete or cancel counts as cancelled, so tests can see
    // abandoned ones too.
    if (open_) owner_.cancelled();
  }

  Outcome setMode(std::uint32_t display, std::uint32_t mode) override {
    return take({Step::Kind::mode, display, mode, 0, 0});
  }
  Outcome mirror(std::uint32_t display, std::uint32_t master) override {
    return take({Step::Kind::mirror, display, master, 0, 0});
  }
  Outcome setOrigin(std::uint32_t display, std::int32_t x, std::int32_t y) override {
    return take({Step::Kind::origin, display, 0, x, y});
  }
  Outcome complete() override {
    if (!open_) return Failure{Failure::Kind::badArgument, 0, "the transaction is over"};
    // Closed before the owner answers: a refused completion also ends the transaction, and the
    // destructor does not count it as cancelled as well.
    open_ = false;
    return owner_.complete(steps_);
  }
  void cancel() override {
    if (!open_) return;
    open_ = false;
    owner_.cancelled();
  }

 private:
  Outcome take(const Step& step) {
    // A refused step is not recorded, and the transaction stays open with the steps taken before
    // it.
    if (auto failure = owner_.validate(step)) return failure;
    steps_.push_back(step);
    return std::nullopt;
  }

  SimulatedDisplayServices& owner_;
  std::vector<Step> steps_;
  bool open_ = true;
};

SimulatedDisplayServices::SimulatedDisplayServices(QueueRef queue) : queue_(std::move(queue)) {
  setSpareOutputs(4);
}

// Delayed blocks hold a plain this pointer and a weak reference to this flag. They do nothing once
// the flag is gone or false, which also covers a block that has locked the flag while it is being
// released.
SimulatedDisplayServices::~SimulatedDisplayServices() { *alive_ = false; }

DisplayServices::Mode SimulatedDisplayServices::mode(std::uint32_t id, std::int64_t width,
                                                     std::int64_t height, double hertz) {
  return {id, width, height, width, height, hertz};
}

DisplayServices::Mode SimulatedDisplayServices::hiDPIMode(std::uint32_t id, std::int64_t width,
                                                          std::int64_t height, double hertz) {
  // The second size is doubled in both directions: 1280×720 gives 2560×1440, where mode would
  // repeat 1280×720.
  return {id, width, height, 2 * width, 2 * height, hertz};
}

void SimulatedDisplayServices::addMonitor(Monitor monitor) {
  std::lock_guard guard(lock_);
  State next = truth_;
  const auto id = monitor.id;
  // The first monitor added becomes the main one, as a mainID of 0 stands for none yet.
  if (next.mainID == 0) next.mainID = id;
  next.monitors.push_back(std::move(monitor));
  show(std::move(next), {}, {id}, {});
}

void SimulatedDisplayServices::setMain(std::uint32_t id) {
  std::lock_guard guard(lock_);
  State next = truth_;
  next.mainID = id;
  show(std::move(next), {id}, {}, {});
}

void SimulatedDisplayServices::removeMonitor(std::uint32_t id) {
  std::lock_guard guard(lock_);
  State next = truth_;
  std::erase_if(next.monitors, [id](const Monitor& monitor) { return monitor.id == id; });
  show(std::move(next), {}, {}, {id});
}

void SimulatedDisplayServices::setWindows(std::optional<std::vector<Window>> windows) {
  std::lock_guard guard(lock_);
  windows_ = std::move(windows);
}

void SimulatedDisplayServices::setFaults(Faults faults) {
  std::lock_guard guard(lock_);
  faults_ = std::move(faults);
}

void SimulatedDisplayServices::setSpareOutputs(int count) {
  std::lock_guard guard(lock_);
  // Replaces the whole set, so earlier marks on outputs are lost. A count of 4 gives ids 1 to 4,
  // each with a free CRTC and no mode shown so far.
  outputs_.clear();
  for (int id = 1; id <= count; ++id) {
    outputs_.push_back({{.id = static_cast<std::uint32_t>(id), .crtcFree = true}, false});
  }
}

void SimulatedDisplayServices::probe() {
  std::lock_guard guard(lock_);
  for (auto& output : outputs_) {
    // An output that once carried a virtual display reads as connected after a probe, even if that
    // display is gone by now, because showedMode outlasts the display.
    if (output.showedMode) output.use.connected = true;
  }
}

void SimulatedDisplayServices::takeOutput(std::uint32_t id) {
  std::lock_guard guard(lock_);
  if (auto* taken = output(id)) taken->use.inMonitor = true;
}

void SimulatedDisplayServices::giveBackOutput(std::uint32_t id) {
  std::lock_guard guard(lock_);
  if (auto* given = output(id)) given->use.inMonitor = false;
}

void SimulatedDisplayServices::plugMonitor(std::uint32_t id) {
  std::lock_guard guard(lock_);
  if (auto* plugged = output(id)) {
    plugged->use.connected = true;
    plugged->use.hasEdid = true;
  }
}

// Gives nullopt as soon as the virtual display is removed, even while its monitor still lingers in
// the layout.
std::optional<std::uint32_t> SimulatedDisplayServices::outputOf(std::uint32_t display) const {
  std::lock_guard guard(lock_);
  for (const auto& made : virtuals_) {
    if (made.id == display) return made.output;
  }
  return std::nullopt;
}

// Copies the public part of each output for SpareOutputs, leaving showedMode out.
std::vector<SpareOutputs::Output> SimulatedDisplayServices::outputUses() const {
  std::vector<SpareOutputs::Output> uses;
  for (const auto& output : outputs_) uses.push_back(output.use);
  return uses;
}

SimulatedDisplayServices::Output* SimulatedDisplayServices::output(std::uint32_t id) {
  for (auto& candidate : outputs_) {
    if (candidate.use.id == id) return &candidate;
  }
  return nullptr;
}

void SimulatedDisplayServices::freeOutputOf(const Virtual& made) {
  // lastUse and showedMode are kept on purpose of the record: the next pick still receives the
  // order of use, and probe still finds the output.
  if (auto* freed = output(made.output)) {
    freed->use.showsMode = false;
    freed->use.carriesOurs = false;
  }
}

void SimulatedDisplayServices::burst(const std::vector<std::uint32_t>& displays, int rounds,
                                     Duration spacing) {
  for (int round = 0; round < rounds; ++round) {
    std::lock_guard guard(lock_);
    // Sends events without any change to the layout. Three rounds with a spacing of 10 ms arrive
    // after 0, 10 and 20 ms.
    announce(displays, {}, {}, spacing * round);
  }
}

int SimulatedDisplayServices::layoutReads() const {
  std::lock_guard guard(lock_);
  return layoutReads_;
}

std::vector<std::vector<SimulatedDisplayServices::Step>>
SimulatedDisplayServices::completedTransactions() const {
  std::lock_guard guard(lock_);
  return completed_;
}

int SimulatedDisplayServices::cancelledTransactions() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

std::vector<DisplayServices::VirtualDescriptor> SimulatedDisplayServices::createdDescriptors()
    const {
  std::lock_guard guard(lock_);
  return descriptors_;
}

int SimulatedDisplayServices::restores() const {
  std::lock_guard guard(lock_);
  return restores_;
}

std::vector<std::uint32_t> SimulatedDisplayServices::virtualDisplays() const {
  std::lock_guard guard(lock_);
  std::vector<std::uint32_t> ids;
  for (const auto& made : virtuals_) ids.push_back(made.id);
  return ids;
}

void SimulatedDisplayServices::terminate(std::uint32_t id) {
  std::lock_guard guard(lock_);
  const auto made = std::find_if(virtuals_.begin(), virtuals_.end(),
                                 [id](const Virtual& candidate) { return candidate.id == id; });
  if (made == virtuals_.end()) return;
  // The callback goes to the queue that came with createVirtual, and it has to be queued before
  // the erase below, which destroys the entry holding it.
  if (made->onTerminated) made->queue->async(made->onTerminated);
  freeOutputOf(*made);
  virtuals_.erase(made);
  State next = truth_;
  std::erase_if(next.monitors, [id](const Monitor& monitor) { return monitor.id == id; });
  std::erase(next.hidden, id);
  show(std::move(next), {}, {}, {id});
}

std::optional<DisplayServices::Layout> SimulatedDisplayServices::layout() {
  std::lock_guard guard(lock_);
  // Failed reads count too, so tests can tell how often a caller tried.
  ++layoutReads_;
  if (faults_.unreadable) return std::nullopt;
  // Readers get the delayed state, whereas validate and complete work on truth_. With a slow
  // server, a caller can therefore complete a change and still read the old layout.
  const State& state = visible();
  Layout layout;
  layout.mainID = state.mainID;
  for (const auto& monitor : state.monitors) {
    // Hidden monitors exist for transactions and modes but are missing here, as with a virtual
    // display that never comes online.
    if (std::find(state.hidden.begin(), state.hidden.end(), monitor.id) != state.hidden.end()) {
      continue;
    }
    layout.displays.push_back({monitor.id, monitor.bounds, monitor.mode, monitor.mirrors,
                               monitor.inMirrorSet, monitor.vendor, monitor.model, monitor.serial,
                               monitor.uuid, monitor.name});
  }
  return layout;
}

std::vector<DisplayServices::Mode> SimulatedDisplayServices::modes(std::uint32_t display) {
  std::lock_guard guard(lock_);
  // A copy, because find takes a state it may hand out for changes. The modes are copied out
  // before it goes.
  State state = visible();
  const Monitor* monitor = find(state, display);
  return monitor ? monitor->modes : std::vector<Mode>{};
}

std::optional<std::vector<DisplayServices::Window>> SimulatedDisplayServices::windows() {
  std::lock_guard guard(lock_);
  return windows_;
}

std::variant<std::unique_ptr<DisplayServices::Transaction>, DisplayServices::Failure>
SimulatedDisplayServices::beginConfiguration() {
  std::lock_guard guard(lock_);
  if (faults_.refuseBegin) {
    return Failure{Failure::Kind::refused, *faults_.refuseBegin, "begin refused"};
  }
  return std::make_unique<SimulatedTransaction>(*this);
}

void SimulatedDisplayServices::restorePermanent() {
  std::lock_guard guard(lock_);
  ++restores_;
  // The call is counted above even when there is nothing to restore. A second call in a row ends
  // here, as the first one clears saved_.
  if (!saved_) return;
  State next = *saved_;
  saved_.reset();
  std::vector<std::uint32_t> lingering;
  for (const auto& made : virtuals_) {
    freeOutputOf(made);
    const Monitor* listed = find(truth_, made.id);
    // Without a lingering time the virtual displays are gone with the restored layout. With one,
    // each that is still listed is carried over, free of mirroring, and dropped later.
    if (faults_.lingering <= Duration::zero() || !listed) continue;
    Monitor kept = *listed;
    kept.mirrors = 0;
    kept.inMirrorSet = false;
    next.monitors.push_back(std::move(kept));
    lingering.push_back(made.id);
  }
  virtuals_.clear();
  std::vector<std::uint32_t> changed;
  // Every monitor in the restored layout is announced as changed, lingering ones included. Virtual
  // displays that vanish at once get no removal event here; lingering ones get theirs when they
  // drop.
  for (const auto& monitor : next.monitors) changed.push_back(monitor.id);
  show(std::move(next), changed, {}, {});
  for (const auto id : lingering) dropAfterLingering(id);
}

void SimulatedDisplayServices::dropAfterLingering(std::uint32_t display) {
  queue_->asyncAfter(faults_.lingering, [this, alive = std::weak_ptr<bool>(alive_), display] {
    auto living = alive.lock();
    if (!living || !*living) return;
    std::lock_guard guard(lock_);
    // Starts from the truth at the time the block runs, not from when it was queued, so changes
    // made during the lingering time survive.
    State gone = truth_;
    std::erase_if(gone.monitors,
                  [display](const Monitor& monitor) { return monitor.id == display; });
    std::erase(gone.hidden, display);
    show(std::move(gone), {}, {}, {display});
  });
}

bool SimulatedDisplayServices::virtualDisplaysAvailable() {
  std::lock_guard guard(lock_);
  return SpareOutputs::available(outputUses());
}

std::optional<std::uint32_t> SimulatedDisplayServices::createVirtual(
    const VirtualDescriptor& descriptor, QueueRef queue, std::function<void()> onTerminated) {
  std::lock_guard guard(lock_);
  // Recorded before the checks, so refused requests show up in createdDescriptors as well.
  descriptors_.push_back(descriptor);
  const auto spare = SpareOutputs::pick(outputUses());
  if (!spare || faults_.refuseCreate || descriptor.modes.empty()) return std::nullopt;
  // Comes after the refusals, so a display that was not created leaves no saved layout behind, and
  // before the new monitor enters truth_, so restoring removes it.
  saveBeforeFirstChange();
  const std::uint32_t id = nextVirtualID_++;
  Output& taken = *output(*spare);
  taken.use.showsMode = true;
  taken.use.carriesOurs = true;
  // A growing counter rather than a time, so two uses at the same virtual moment still have an
  // order.
  taken.use.lastUse = ++uses_;
  taken.showedMode = true;
  Monitor made;
  made.id = id;
  for (const auto& wanted : descriptor.modes) {
    // Numbers the modes from the display's id: display 7 gets 71, 72 and so on. Steps look a mode
    // up among the modes of their own display.
    const auto modeID = static_cast<std::uint32_t>(id * 10 + made.modes.size() + 1);
    made.modes.push_back(mode(modeID, wanted.width, wanted.height, wanted.refreshRate));
  }
  // The first mode asked for is the one shown at the start. The check for an empty list above
  // makes sure that it exists.
  made.mode = made.modes.front();
  double right = 0;
  for (const auto& monitor : truth_.monitors) {
    // Places the new display right of everything else: next to a single 1920 wide monitor at x 0
    // it starts at x 1920, with y 0.
    right = std::max(right, monitor.bounds.x + monitor.bounds.width);
  }
  made.bounds = {right, 0, static_cast<double>(descriptor.modes.front().width),
                 static_cast<double>(descriptor.modes.front().height)};
  made.vendor = descriptor.vendorID;
  made.model = descriptor.productID;
  made.name = descriptor.name;
  made.serial = descriptor.serial;
  made.uuid =
      "5E29" + std::to_string(descriptor.productID) + "-" + std::to_string(descriptor.serial);
  State next = truth_;
  next.monitors.push_back(std::move(made));
  // Creation still succeeds and the addition is announced, but layout leaves the display out.
  if (faults_.neverOnline) next.hidden.push_back(id);
  virtuals_.push_back({id, std::move(queue), std::move(onTerminated), *spare});
  show(std::move(next), {}, {id}, {});
  if (faults_.terminateAfter) {
    queue_->asyncAfter(*faults_.terminateAfter, [this, alive = std::weak_ptr<bool>(alive_), id] {
      // If the display was removed before this runs, terminate finds no entry and does nothing, so
      // its callback is not called.
      if (auto living = alive.lock(); living && *living) terminate(id);
    });
  }
  return id;
}

void SimulatedDisplayServices::removeVirtual(std::uint32_t display) {
  std::lock_guard guard(lock_);
  const auto made =
      std::find_if(virtuals_.begin(), virtuals_.end(),
                   [display](const Virtual& candidate) { return candidate.id == display; });
  if (made == virtuals_.end()) return;
  freeOutputOf(*made);
  // Unlike terminate, a removal asked for by the caller does not run onTerminated.
  virtuals_.erase(made);
  State next = truth_;
  for (auto& monitor : next.monitors) {
    // Monitors that mirrored this display stand alone again, otherwise they would point to an id
    // that is about to go.
    if (monitor.mirrors == display) {
      monitor.mirrors = 0;
      monitor.inMirrorSet = false;
    }
  }
  if (faults_.lingering > Duration::zero()) {
    if (auto* lingering = find(next, display)) {
      lingering->mirrors = 0;
      lingering->inMirrorSet = false;
    }
    // Still listed, so it is announced as changed now and as removed when the lingering time is
    // over. Its output is already free for another display.
    show(std::move(next), {display}, {}, {});
    dropAfterLingering(display);
    return;
  }
  std::erase_if(next.monitors, [display](const Monitor& monitor) { return monitor.id == display; });
  std::erase(next.hidden, display);
  show(std::move(next), {}, {}, {display});
}

void SimulatedDisplayServices::start(Handler handler) {
  std::lock_guard guard(lock_);
  handler_ = std::move(handler);
}

void SimulatedDisplayServices::show(State next, const std::vector<std::uint32_t>& changed,
                                    const std::vector<std::uint32_t>& added,
                                    const std::vector<std::uint32_t>& removed) {
  truth_ = next;
  // With slow at 200 ms, a change made at uptime 5 s is read from 5.2 s on, and its events are due
  // at the same moment.
  const Uptime at = queue_->clock().uptime() + faults_.slow;
  shows_.emplace_back(at, std::move(next));
  announce(changed, added, removed, faults_.slow);
}

const SimulatedDisplayServices::State& SimulatedDisplayServices::visible() const {
  const Uptime now = queue_->clock().uptime();
  auto& shows = const_cast<std::vector<std::pair<Uptime, State>>&>(shows_);
  // Takes over every state that is due, so the latest of them is shown. The loop stops at the
  // first one not yet due and relies on the entries being in order of time, which holds while slow
  // is not lowered between changes.
  while (!shows.empty() && shows.front().first <= now) {
    shown_ = std::move(shows.front().second);
    shows.erase(shows.begin());
  }
  return shown_;
}

SimulatedDisplayServices::Monitor* SimulatedDisplayServices::find(State& state,
                                                                  std::uint32_t id) const {
  for (auto& monitor : state.monitors) {
    if (monitor.id == id) return &monitor;
  }
  return nullptr;
}

std::optional<DisplayServices::Failure> SimulatedDisplayServices::validate(const Step& step) const {
  std::lock_guard guard(lock_);
  // Checks against the truth at this moment, without the steps already collected: a step cannot
  // build on an earlier one of the same transaction.
  State state = truth_;
  const Monitor* display = find(state, step.display);
  if (!display) return Failure{Failure::Kind::badArgument, 1001, "no such display"};
  switch (step.kind) {
    case Step::Kind::mode: {
      // An injected refusal comes before the lookup of the mode, so it is reported for unknown
      // modes too.
      if (faults_.refuseMode) return Failure{Failure::Kind::refused, *faults_.refuseMode, "mode"};
      const bool known = std::any_of(display->modes.begin(), display->modes.end(),
                                     [&](const Mode& mode) { return mode.id == step.value; });
      if (!known) return Failure{Failure::Kind::badArgument, 1001, "no such mode"};
      return std::nullopt;
    }
    case Step::Kind::mirror:
      if (faults_.refuseMirror) {
        return Failure{Failure::Kind::refused, *faults_.refuseMirror, "mirror"};
      }
      // The master must exist as a monitor when the step is added; a virtual display counts as
      // one.
      if (!find(state, step.value)) return Failure{Failure::Kind::badArgument, 1001, "no master"};
      return std::nullopt;
    case Step::Kind::origin: return std::nullopt;
  }
  return std::nullopt;
}

DisplayServices::Outcome SimulatedDisplayServices::complete(const std::vector<Step>& steps) {
  std::lock_guard guard(lock_);
  if (faults_.refuseComplete) {
    return Failure{Failure::Kind::refused, *faults_.refuseComplete, "complete refused"};
  }
  // After the refusal check, so a refused completion neither changes nor saves anything.
  saveBeforeFirstChange();
  State next = truth_;
  std::vector<std::uint32_t> changed;
  for (const auto& step : steps) {
    Monitor* display = find(next, step.display);
    // A monitor may have gone since its step was checked. That step is passed over, the others
    // still apply, and the completion succeeds.
    if (!display) continue;
    changed.push_back(step.display);
    switch (step.kind) {
      case Step::Kind::mode:
        for (const auto& mode : display->modes) {
          if (mode.id != step.value) continue;
          display->mode = mode;
          // A new mode resizes the bounds in place and leaves the origin alone; neighbours are not
          // moved to close a gap or an overlap.
          display->bounds.width = static_cast<double>(mode.width);
          display->bounds.height = static_cast<double>(mode.height);
        }
        break;
      case Step::Kind::mirror:
        display->mirrors = step.value;
        display->inMirrorSet = true;
        if (Monitor* master = find(next, step.value)) master->inMirrorSet = true;
        break;
      case Step::Kind::origin:
        // With a virtualDrift of 5, a virtual display sent to x 1920 lands at 1925 while the
        // completion reports success. Other monitors land where they were sent.
        display->bounds.x = step.x + (isVirtual(step.display) ? faults_.virtualDrift : 0);
        display->bounds.y = step.y;
        break;
    }
  }
  // A mirror shows its master's picture where the master is.
  for (auto& monitor : next.monitors) {
    // Runs after all steps, so a mirror follows its master whether the master's origin was set
    // before or after the mirror step. A mirrors value of 0 means the monitor mirrors nothing.
    if (const Monitor* master = monitor.mirrors ? find(next, monitor.mirrors) : nullptr) {
      monitor.bounds.x = master->bounds.x;
      monitor.bounds.y = master->bounds.y;
    }
  }
  // Holds the steps as they were asked for, including any passed over, and not refused
  // completions.
  completed_.push_back(steps);
  show(std::move(next), changed, {}, {});
  return std::nullopt;
}

bool SimulatedDisplayServices::isVirtual(std::uint32_t id) const {
  return std::any_of(virtuals_.begin(), virtuals_.end(),
                     [id](const Virtual& made) { return made.id == id; });
}

void SimulatedDisplayServices::cancelled() {
  std::lock_guard guard(lock_);
  ++cancelled_;
}

void SimulatedDisplayServices::saveBeforeFirstChange() {
  // Keeps the earliest layout: later changes do not overwrite it until restorePermanent has
  // cleared it.
  if (!saved_) saved_ = truth_;
}

void SimulatedDisplayServices::announce(const std::vector<std::uint32_t>& changed,
                                        const std::vector<std::uint32_t>& added,
                                        const std::vector<std::uint32_t>& removed, Duration after) {
  // Events before start are dropped, not kept for a later handler.
  if (!handler_) return;
  std::vector<std::pair<std::uint32_t, Flags>> events;
  for (const auto id : changed) events.push_back({id, Flags{true, false, false}});
  // A change comes as two events per display, first with the leading flag set and then with none.
  // For displays 1 and 2 the order is 1, 2, then 1, 2 again, so the first round ends before the
  // second begins.
  for (const auto id : changed) events.push_back({id, Flags{}});
  for (const auto id : added) events.push_back({id, Flags{false, true, false}});
  for (const auto id : removed) events.push_back({id, Flags{false, false, true}});
  // The block owns copies of the handler and the events, so it needs neither this object nor lock_
  // when it runs, and the handler may call back into the services.
  queue_->asyncAfter(after, [handler = handler_, events] {
    for (const auto& [id, flags] : events) handler(id, flags);
  });
}

}  // namespace orva::test
