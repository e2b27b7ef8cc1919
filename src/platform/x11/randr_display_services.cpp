/*
 * Answers display queries, runs configuration transactions and makes virtual displays on an X
 * server through RandR. Work starts from a fresh RandrState, read under lock_, from which a
 * RandrDisplayList is derived. Before a change, the layout to return to is written to recordFile_
 * and kept in saved_; the requests then go out under a server grab. putBack applies that record
 * and deletes it, also at the next open() when a run ended without doing so. Where changes can be
 * watched, watchQueue_ calls displaysChanged, which refreshes available_ and notices virtual
 * displays that other programs ended.
 */
#include "platform/x11/randr_display_services.h"

#include <xcb/randr.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/file_io.h"
#include "platform/log/logger.h"
#include "platform/spare_outputs.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/cvt_timing.h"
#include "platform/x11/display_change_source.h"
#include "platform/x11/randr_layout_writer.h"
#include "platform/x11/randr_requests.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

constexpr Logger kLog(LogCategory::screenfit);

using Failure = DisplayServices::Failure;

// Callers can tell a server that is gone from one that said no: a lost connection or missing
// display is unavailable, any other error is refused.
Failure failureOf(const X11Error& error) {
  if (error.kind == X11Error::Kind::connectionLost || error.kind == X11Error::Kind::noDisplay) {
    return {Failure::Kind::unavailable, error.code, error.description};
  }
  return {Failure::Kind::refused, error.code, error.description};
}

Failure unavailable() { return {Failure::Kind::unavailable, 0, "the X server cannot be read"}; }

// ":1" and "host:0.0" become file names.
std::string fileNameFor(const std::string& server) {
  std::string name = "display-layout-";
  for (const char character : server) {
    // Other characters become underscores, so ":1" gives "display-layout-_1.json" and "host:0.0"
    // gives "display-layout-host_0.0.json".
    const bool plain = (character >= 'a' && character <= 'z') ||
                       (character >= 'A' && character <= 'Z') ||
                       (character >= '0' && character <= '9') || character == '.';
    name.push_back(plain ? character : '_');
  }
  return name + ".json";
}

// Monitors came with RandR 1.5, so an answer of 1.4 fails while 1.5 and 2.0 pass. A failed query
// counts as no support.
bool speaksMonitors(const XConnection& connection) {
  if (!connection.has(xcb_randr_id)) return false;
  X11Error ignored;
  const auto version = connection.awaitReply(xcb_randr_query_version_reply,
                                             xcb_randr_query_version(connection.get(), 1, 5),
                                             ignored, "randr query version");
  return version && (version->major_version > 1 ||
                     (version->major_version == 1 && version->minor_version >= 5));
}

// "Desk" at 1920 by 1080 becomes "Desk 1920x1080". Modes are found again by this name when they
// are removed, as their ids mean nothing to a later server.
std::string modeName(const std::string& display, const DisplayServices::VirtualMode& mode) {
  return fmt::format("{} {}x{}", display, mode.width, mode.height);
}

// The smallest screen that holds every CRTC that shows something, but for `leaving`.
RandrState::Screen screenWithout(const RandrState& state, std::uint32_t leaving) {
  // Starts from the server's minimum, below which it takes no size. With CRTCs 1920 wide at 0 and
  // 1280 wide at 1920, leaving out the second gives a width of 1920 instead of 3200.
  std::uint32_t width = state.minWidth;
  std::uint32_t height = state.minHeight;
  for (const auto& crtc : state.crtcs) {
    if (crtc.mode == 0 || crtc.id == leaving) continue;
    width = std::max<std::uint32_t>(width,
                                    static_cast<std::uint32_t>(std::max(0, crtc.x)) + crtc.width);
    height = std::max<std::uint32_t>(height,
                                     static_cast<std::uint32_t>(std::max(0, crtc.y)) + crtc.height);
  }
  return screenOfSize(state.screen, width, height);
}

bool isOurs(const RandrDisplayList& displays, std::uint32_t id) {
  const auto* entry = displays.find(id);
  return entry && entry->ours;
}

// A CRTC that drives nothing and could drive the output; 0 for none.
std::uint32_t freeCrtcOf(const RandrState& state, const RandrState::Output& output) {
  // Goes through the CRTCs this output can use, in the server's order. One with outputs attached
  // is passed over even if it shows no mode.
  for (const auto id : output.crtcs) {
    const auto* crtc = state.crtc(id);
    if (crtc && crtc->mode == 0 && crtc->outputs.empty()) return id;
  }
  return 0;
}

std::vector<SpareOutputs::Output> outputUses(const RandrState& state) {
  // Gathered from every monitor, active or not, so an output that some monitor claims is reported
  // as in use.
  std::set<std::uint32_t> inMonitors;
  for (const auto& monitor : state.monitors) {
    inMonitors.insert(monitor.outputs.begin(), monitor.outputs.end());
  }
  std::vector<SpareOutputs::Output> uses;
  for (const auto& output : state.outputs) {
    uses.push_back({.id = output.id,
                    .showsMode = output.crtc != 0,
                    .inMonitor = inMonitors.contains(output.id),
                    .connected = output.connected,
                    .hasEdid = output.edid.has_value() || output.edidName.has_value(),
                    .carriesOurs = output.mark.has_value(),
                    .lastUse = output.lastUse,
                    .crtcFree = freeCrtcOf(state, output) != 0});
  }
  return uses;
}

// Whether the machine can carry a virtual display at all, ours counted.
bool canCarryVirtual(const RandrState& state) { return SpareOutputs::available(outputUses(state)); }

// The number that marks an output as the one ours used last.
std::uint32_t nextUse(const RandrState& state) {
  // Uses of 3 and 5 give 6; with no use recorded the answer is 1.
  std::uint32_t last = 0;
  for (const auto& output : state.outputs) last = std::max(last, output.lastUse.value_or(0));
  return last + 1;
}

std::vector<std::string> monitorNames(const std::vector<RandrLayout::Monitor>& monitors) {
  std::vector<std::string> names;
  for (const auto& monitor : monitors) names.push_back(monitor.name);
  return names;
}

}  // namespace

// Collects the steps; complete() takes them all in one server grab.
class RandrDisplayServices::RandrTransaction final : public DisplayServices::Transaction {
 public:
  // Keeps the state as it stood at the beginning. The steps are checked against this snapshot,
  // while completing them reads the server again.
  RandrTransaction(std::shared_ptr<RandrDisplayServices> owner, RandrState state)
      : owner_(std::move(owner)),
        state_(std::move(state)),
        displays_(RandrDisplayList::of(state_)) {}

  // Accepts only modes that the display's own output lists. A second call for the same display
  // replaces the first, as the steps are kept by display id.
  Outcome setMode(std::uint32_t display, std::uint32_t mode) override {
    const auto* entry = displays_.find(display);
    const auto* output = entry ? state_.output(entry->ownOutput) : nullptr;
    if (!output ||
        std::find(output->modes.begin(), output->modes.end(), mode) == output->modes.end()) {
      return badArgument(fmt::format("display {} has no mode {}", display, mode));
    }
    steps_.modes[display] = mode;
    return std::nullopt;
  }
  // The master has to be one of our virtual displays, since mirroring works by joining that
  // display's monitor.
  Outcome mirror(std::uint32_t display, std::uint32_t master) override {
    if (!displays_.find(display)) return badArgument(fmt::format("no display {}", display));
    if (!isOurs(displays_, master)) {
      return badArgument(fmt::format("display {} is no virtual display of ours", master));
    }
    steps_.mirrors[display] = master;
    return std::nullopt;
  }
  Outcome setOrigin(std::uint32_t display, std::int32_t x, std::int32_t y) override {
    if (!displays_.find(display)) return badArgument(fmt::format("no display {}", display));
    steps_.origins[display] = {x, y};
    return std::nullopt;
  }
  // A transaction completes at most once: it closes before anything is tried, so after a failure a
  // new one has to be begun. With no steps it succeeds without locking or touching the server.
  Outcome complete() override {
    if (!open_) return badArgument("the transaction is over");
    open_ = false;
    if (steps_.empty()) return std::nullopt;
    std::lock_guard guard(owner_->lock_);
    return owner_->complete(steps_);
  }
  void cancel() override { open_ = false; }

 private:
  static Outcome badArgument(std::string why) {
    return Failure{Failure::Kind::badArgument, 0, std::move(why)};
  }

  // Keeps the services, and with them the connection, alive for as long as the transaction is
  // held.
  std::shared_ptr<RandrDisplayServices> owner_;
  // Must be declared before displays_, which the constructor builds from it: members are
  // initialised in the order of declaration.
  RandrState state_;
  RandrDisplayList displays_;
  RandrSteps steps_;
  bool open_ = true;
};

// Connects, checks the RandR version, undoes what an earlier run left changed and then starts the
// watch. Only the steps up to the event selection can make it fail; without a watch the services
// still work.
RandrDisplayServices::OpenResult RandrDisplayServices::open(
    const std::string& displayName, const std::filesystem::path& stateFolder) {
  auto opened = XConnection::open(displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  std::shared_ptr<XConnection> connection =
      std::move(std::get<std::unique_ptr<XConnection>>(opened));
  if (!speaksMonitors(*connection)) {
    return X11Error{X11Error::Kind::missingExtension, 0,
                    "the X server has no RANDR extension of version 1.5 or later"};
  }
  // Screen change events on this connection are what keeps screen_ current, and takeScreenEvents
  // collects them before and after each read of the state.
  if (auto refused =
          connection->check(xcb_randr_select_input_checked(connection->get(), connection->root(),
                                                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE),
                            "randr select input")) {
    return *refused;
  }
  const char* fromEnvironment = std::getenv("DISPLAY");
  // An empty name means the DISPLAY variable, so the record is filed under the server actually
  // meant: with DISPLAY set to ":1" the name is ":1".
  std::string server = displayName.empty() && fromEnvironment ? fromEnvironment : displayName;
  auto recordFile = stateFolder / fileNameFor(server);
  std::shared_ptr<RandrDisplayServices> services(
      new RandrDisplayServices(std::move(connection), std::move(server), std::move(recordFile)));

  {
    // putBack and readState expect lock_ to be held, here as elsewhere.
    std::lock_guard guard(services->lock_);
    std::error_code error;
    if (const auto text = readWholeFile(services->recordFile_, error)) {
      const auto record = SavedDisplayLayout::fromJson(*text);
      const auto state = services->readState();
      // Three ways out: a record whose made things are still present is put back; one that matches
      // nothing, or cannot be parsed, is deleted; and a good record is kept when the state could
      // not be read, so a later run can still use it.
      if (record && state && record->madeIsPresent(*state)) {
        kLog.notice("putting back the display layout a run that ended left changed");
        // Has to come before putBack, which does nothing without a saved layout.
        services->saved_ = record;
        services->putBack();
      } else if (!record || state) {
        // Nothing it names is left (the server started afresh), or it is no record at all.
        std::filesystem::remove(services->recordFile_, error);
      }
    }
  }

  auto changes = DisplayChangeSource::open(displayName);
  if (auto* source = std::get_if<std::shared_ptr<DisplayChangeSource>>(&changes)) {
    services->changes_ = *source;
    services->watchQueue_ = SerialQueue::make("qba.displays", SerialQueue::QoS::utility);
    // The handler holds a weak pointer because the services own the source that holds the handler.
    // A strong one would form a circle and neither would ever be destroyed.
    std::weak_ptr<RandrDisplayServices> weak = services;
    services->changes_->setChangeHandler([weak](const DisplayChangeSource::Change&) {
      if (auto living = weak.lock()) living->displaysChanged();
    });
    services->changes_->start(services->watchQueue_);
    // Read after the watch has started: a change that arrives meanwhile waits for the lock in
    // displaysChanged and is judged afterwards, so none slips between the first reading and the
    // watch.
    std::lock_guard guard(services->lock_);
    if (const auto state = services->readState()) {
      services->available_ = canCarryVirtual(*state);
    }
  } else {
    // changes_ stays null here, which makes virtualDisplaysAvailable read the server at each
    // question.
    kLog.error("virtual displays ended by other programs go unnoticed: {}",
               std::get<X11Error>(changes).description);
  }
  return services;
}

RandrDisplayServices::RandrDisplayServices(std::shared_ptr<XConnection> connection,
                                           std::string server, std::filesystem::path recordFile)
    : connection_(std::move(connection)),
      server_(std::move(server)),
      recordFile_(std::move(recordFile)) {
  // The server assigns extension event numbers when it starts, so screen change events can only be
  // recognised relative to this base.
  randrFirstEvent_ = xcb_get_extension_data(connection_->get(), &xcb_randr_id)->first_event;
  const auto& screen = connection_->screen();
  // The sizes as of connecting. xcb does not update its setup data, so from here on events carry
  // the changes.
  screen_ = {screen.width_in_pixels, screen.height_in_pixels, screen.width_in_millimeters,
             screen.height_in_millimeters};
}

RandrDisplayServices::~RandrDisplayServices() {
  if (!watchQueue_ || !changes_) return;
  // The last owner may be the watch itself, hearing a change as the others let go.
  if (watchQueue_->isCurrent()) {
    changes_->cancel();
  } else {
    // Waits until the cancellation has run on the queue. Doing this from the queue itself would
    // wait for itself forever, hence the branch above.
    watchQueue_->sync([this] { changes_->cancel(); });
  }
}

// Empties the event queue and keeps the size from the last screen change in it; other events are
// dropped. The mask 0x7F removes the bit that marks events sent by another client.
void RandrDisplayServices::takeScreenEvents() {
  while (XEvent event = connection_->pollEvent()) {
    if ((event->response_type & 0x7F) != randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
      continue;
    }
    const auto* change =
        reinterpret_cast<const xcb_randr_screen_change_notify_event_t*>(event.get());
    screen_ = {change->width, change->height, change->mwidth, change->mheight};
  }
}

// The caller holds lock_. Gives nothing when the server cannot be read, which callers must keep
// apart from a server without displays.
std::optional<RandrState> RandrDisplayServices::readState() {
  takeScreenEvents();
  auto read = RandrState::read(*connection_, screen_);
  if (auto* error = std::get_if<X11Error>(&read)) {
    kLog.error("the display layout could not be read: {}", error->description);
    return std::nullopt;
  }
  // Events that came in with the answers are newer than what was asked before them.
  takeScreenEvents();
  // A reference into the variant, so the return below needs the explicit move; a plain return
  // would copy the whole state.
  auto& state = std::get<RandrState>(read);
  state.screen.mmWidth = screen_.mmWidth;
  state.screen.mmHeight = screen_.mmHeight;
  return std::move(state);
}

std::optional<DisplayServices::Layout> RandrDisplayServices::layout() {
  std::lock_guard guard(lock_);
  const auto state = readState();
  if (!state) return std::nullopt;
  return RandrDisplayList::of(*state).layout();
}

// The answer is empty for an unknown display as well as for a server that cannot be read.
std::vector<DisplayServices::Mode> RandrDisplayServices::modes(std::uint32_t display) {
  std::lock_guard guard(lock_);
  std::vector<Mode> modes;
  const auto state = readState();
  if (!state) return modes;
  const auto displays = RandrDisplayList::of(*state);
  const auto* entry = displays.find(display);
  const auto* output = entry ? state->output(entry->ownOutput) : nullptr;
  if (!output) return modes;
  for (const auto id : output->modes) {
    if (const auto* mode = state->mode(id)) modes.push_back(RandrDisplayList::modeOf(*mode));
  }
  return modes;
}

std::optional<std::vector<DisplayServices::Window>> RandrDisplayServices::windows() {
  std::lock_guard guard(lock_);
  return readClientWindows(*connection_);
}

std::variant<std::unique_ptr<DisplayServices::Transaction>, DisplayServices::Failure>
RandrDisplayServices::beginConfiguration() {
  std::lock_guard guard(lock_);
  auto state = readState();
  if (!state) return unavailable();
  return std::make_unique<RandrTransaction>(shared_from_this(), std::move(*state));
}

// Runs with lock_ held. The steps are arranged against a new reading, since displays may have
// changed since the transaction began, and nothing is sent until the record is safely on disk.
DisplayServices::Outcome RandrDisplayServices::complete(const RandrSteps& steps) {
  const auto state = readState();
  if (!state) return unavailable();
  const auto displays = RandrDisplayList::of(*state);
  auto arranged = arrange(*state, displays, steps);
  if (auto* why = std::get_if<std::string>(&arranged)) {
    return Failure{Failure::Kind::badArgument, 0, *why};
  }
  const auto& wanted = std::get<RandrLayout>(arranged);
  // What each CRTC in the wanted layout is going to show. The record takes this in so that changes
  // made here can be recognised when the layout is put back.
  std::vector<SavedDisplayLayout::Shown> shown;
  for (const auto& crtc : wanted.crtcs) shown.push_back(SavedDisplayLayout::shownBy(*state, crtc));
  const auto moved = monitorNames(wanted.monitors);
  if (!recordBeforeChange(*state, {}, shown, moved)) {
    return Failure{Failure::Kind::unsaved, 0, "the layout to put back could not be written"};
  }
  RandrLayoutWriter::Outcome outcome;
  {
    // The grab keeps other clients' requests out until the block ends, so they neither see nor
    // disturb a half-applied layout. The way back after a refusal lies inside it too.
    RandrRequests::ServerGrab grab(*connection_);
    outcome = RandrLayoutWriter::apply(*connection_, *state, wanted);
    if (outcome.failure) {
      // Nothing of a refused transaction stays: what it changed goes back to how it was.
      if (const auto now = readState()) {
        // A throwaway record of the state just before this transaction. saved_ would go back too
        // far, as it can date from before earlier transactions that succeeded.
        auto before = SavedDisplayLayout::of(server_, *state, {});
        before.note(*state, {}, {}, shown, moved);
        RandrLayoutWriter::apply(*connection_, *now, before.layoutFor(*now, {}));
      }
    }
  }
  if (outcome.failure) {
    kLog.error("the display change was refused: {}", outcome.failure->description);
    return failureOf(*outcome.failure);
  }
  // Not a failure: the layout stands, only without scaling.
  if (outcome.transformRefused) {
    kLog.error("the driver cannot scale a monitor: it shows its virtual display's area unscaled");
  }
  // Once a user's display was mirrored or moved, removing the last virtual display no longer puts
  // the whole layout back. That is then left to restorePermanent.
  for (const auto& [id, master] : steps.mirrors) {
    if (!isOurs(displays, id)) userDisplaysMoved_ = true;
  }
  for (const auto& [id, origin] : steps.origins) {
    if (!isOurs(displays, id)) userDisplaysMoved_ = true;
  }
  return std::nullopt;
}

// The first change creates the record from the state as it is; later ones only add notes to it, so
// it keeps leading back to the layout before the first change. On false the caller must not change
// anything.
bool RandrDisplayServices::recordBeforeChange(const RandrState& state,
                                              const SavedDisplayLayout::Made& made,
                                              const std::vector<SavedDisplayLayout::Shown>& crtcs,
                                              const std::vector<std::string>& movedMonitors) {
  const auto transforms = RandrRequests::transforms(*connection_, state.crtcs);
  SavedDisplayLayout record = saved_ ? *saved_ : SavedDisplayLayout::of(server_, state, transforms);
  record.note(state, transforms, made, crtcs, movedMonitors);
  // A change that adds nothing new needs no second write.
  if (saved_ && record == *saved_) return true;
  if (const auto error = writeFileAtomically(recordFile_, record.json())) {
    kLog.error("the display layout could not be saved to {}: {}", recordFile_.string(),
               error.message());
    return false;
  }
  if (!saved_) kLog.notice("display layout saved before changing it");
  // Set only after the file was written, so memory never holds a record that the disk lacks.
  saved_ = std::move(record);
  return true;
}

void RandrDisplayServices::restorePermanent() {
  std::lock_guard guard(lock_);
  putBack();
}

// Runs with lock_ held. The saved layout is applied first, then our modes and marks are removed.
// If the state cannot be read or the layout is refused, saved_ and the file remain and a later
// call can try again.
void RandrDisplayServices::putBack() {
  // The displays are forgotten before they go, so checkMade does not take their going for another
  // program's doing and no onTerminated is called.
  made_.clear();
  if (!saved_) return;
  const auto state = readState();
  if (!state) return;
  RandrLayoutWriter::Outcome outcome;
  {
    RandrRequests::ServerGrab grab(*connection_);
    const auto transforms = RandrRequests::transforms(*connection_, state->crtcs);
    outcome = RandrLayoutWriter::apply(*connection_, *state, saved_->layoutFor(*state, transforms));
    // A second reading under the same grab, because the applied layout has changed what the server
    // holds. It is skipped after a failure, which leaves modes and marks in place.
    if (const auto now = outcome.failure ? std::nullopt : readState()) {
      for (const auto& name : saved_->made.modes) {
        const auto* mode = now->modeNamed(name);
        if (!mode) continue;
        // A mode has to leave all outputs before it is destroyed, as the server refuses to destroy
        // one still in use. So every output is searched, not just the one it was made for.
        for (const auto& output : now->outputs) {
          if (std::find(output.modes.begin(), output.modes.end(), mode->id) != output.modes.end()) {
            RandrRequests::deleteOutputMode(*connection_, output.id, mode->id);
          }
        }
        RandrRequests::destroyMode(*connection_, mode->id);
      }
      for (const auto& name : saved_->made.outputs) {
        const auto* output = now->outputNamed(name);
        // Unmarked outputs are not ours, even when the record names them.
        if (output && output->mark) RandrRequests::deleteMark(*connection_, output->id);
      }
    }
  }
  if (outcome.failure) {
    kLog.error("the display layout could not be put back: {}", outcome.failure->description);
    return;
  }
  std::error_code error;
  // Last, after success: from here on a new run finds nothing to put back.
  std::filesystem::remove(recordFile_, error);
  saved_.reset();
  userDisplaysMoved_ = false;
  kLog.notice("display layout put back");
}

// With a watch running, this reads the cached value and takes no lock, so it does not wait for a
// change in progress.
bool RandrDisplayServices::virtualDisplaysAvailable() {
  if (changes_) return available_;
  // Nothing tells of changes: each question reads the server.
  std::lock_guard guard(lock_);
  const auto state = readState();
  return state && canCarryVirtual(*state);
}

void RandrDisplayServices::judgeAvailability(const RandrState& state) {
  const bool now = canCarryVirtual(state);
  // The exchange returns the old value, so only a real change is logged and repeated events stay
  // silent.
  if (available_.exchange(now) == now) return;
  if (now) {
    kLog.notice("an output is free for virtual displays again");
  } else {
    kLog.notice("no output is left for a virtual display");
  }
}

// Pairs the picked output with a CRTC found by the same search that told SpareOutputs whether one
// was free.
std::optional<RandrDisplayServices::Spare> RandrDisplayServices::spareOf(const RandrState& state) {
  const auto picked = SpareOutputs::pick(outputUses(state));
  const auto* output = picked ? state.output(*picked) : nullptr;
  if (!output) return std::nullopt;
  return Spare{output->id, freeCrtcOf(state, *output)};
}

// Checks the request, picks an output, saves the record, builds the display and only then
// remembers it. Nothing is returned when any step fails. A caller that passes onTerminated must
// pass a queue with it, as checkMade posts the call there.
std::optional<std::uint32_t> RandrDisplayServices::createVirtual(
    const VirtualDescriptor& descriptor, QueueRef queue, std::function<void()> onTerminated) {
  std::lock_guard guard(lock_);
  if (descriptor.modes.empty() || descriptor.name.empty()) return std::nullopt;
  const auto state = readState();
  if (!state) return std::nullopt;
  // Display ids are derived from names, so a second holder of the name would ask for the same id,
  // and lookups by name could find the wrong one.
  if (state->monitorNamed(descriptor.name) || state->outputNamed(descriptor.name)) {
    kLog.error("virtual display {} not made: a monitor or output of that name is there",
               descriptor.name);
    return std::nullopt;
  }
  const auto spare = spareOf(*state);
  if (!spare) {
    kLog.error("virtual display {} not made: no spare output", descriptor.name);
    return std::nullopt;
  }
  std::vector<std::string> modeNames;
  for (const auto& mode : descriptor.modes) modeNames.push_back(modeName(descriptor.name, mode));
  const std::string outputName = state->output(spare->output)->name;
  // Names the modes, monitor and output before any of them is made. If the program ends halfway,
  // the next open() can recognise and remove them.
  if (!recordBeforeChange(*state, {modeNames, {descriptor.name}, {outputName}},
                          {{spare->crtc, modeNames.front(), {outputName}}}, {})) {
    return std::nullopt;
  }
  const auto id = make(descriptor, *state, *spare, modeNames);
  if (!id) {
    // Clears whatever part was made before the failure. The id 0 does no harm, since removeRemains
    // goes by names alone.
    removeRemains({0, descriptor.name, outputName, modeNames, nullptr, nullptr});
    return std::nullopt;
  }
  made_.push_back(
      {*id, descriptor.name, outputName, modeNames, std::move(queue), std::move(onTerminated)});
  return id;
}

// Sends the requests in the order they build on each other: modes, mark and use on the output,
// then CRTC and monitor together. On a refusal it logs and returns at once, leaving the cleaning
// up to createVirtual. modeNames must match descriptor.modes index for index.
std::optional<std::uint32_t> RandrDisplayServices::make(const VirtualDescriptor& descriptor,
                                                        const RandrState& state, const Spare& spare,
                                                        const std::vector<std::string>& modeNames) {
  const auto refused = [&](const X11Error& error) -> std::optional<std::uint32_t> {
    kLog.error("virtual display {} not made: {}", descriptor.name, error.description);
    return std::nullopt;
  };
  std::vector<std::uint32_t> modeIDs;
  {
    RandrRequests::ServerGrab grab(*connection_);
    for (std::size_t i = 0; i < descriptor.modes.size(); ++i) {
      const auto& wanted = descriptor.modes[i];
      auto created = RandrRequests::createMode(
          *connection_, modeNames[i], cvtTiming(wanted.width, wanted.height, wanted.refreshRate));
      if (auto* error = std::get_if<X11Error>(&created)) return refused(*error);
      modeIDs.push_back(std::get<std::uint32_t>(created));
      if (auto error = RandrRequests::addOutputMode(*connection_, spare.output, modeIDs.back())) {
        return refused(*error);
      }
    }
    // The mark is what makes an output ours in later readings. It is set before the monitor
    // appears, so that the monitor is recognised from the start.
    if (auto error = RandrRequests::setMark(
            *connection_, spare.output,
            {descriptor.vendorID, descriptor.productID, descriptor.serial})) {
      return refused(*error);
    }
    if (auto error = RandrRequests::setUse(*connection_, spare.output, nextUse(state))) {
      return refused(*error);
    }
    // The right edge of everything shown, where the new display goes. With CRTCs 1920 wide at 0
    // and 1280 wide at 1920 it is 3200; a first mode of 1280x800 then needs a screen at least 4480
    // wide.
    std::int32_t right = 0;
    for (const auto& crtc : state.crtcs) {
      if (crtc.mode != 0)
        right = std::max<std::int32_t>(right, crtc.x + static_cast<std::int32_t>(crtc.width));
    }
    const auto& first = descriptor.modes.front();
    const std::uint32_t width = std::max<std::uint32_t>(state.screen.width, right + first.width);
    const std::uint32_t height = std::max(state.screen.height, first.height);
    // Checked before the layout is sent, so the log can name both sizes. The modes and mark made
    // so far are removed by createVirtual.
    if (width > state.maxWidth || height > state.maxHeight) {
      return refused({X11Error::Kind::request, 0,
                      fmt::format("a screen of {}x{} is more than its {}x{}", width, height,
                                  state.maxWidth, state.maxHeight)});
    }
    RandrLayout layout;
    layout.screen = screenOfSize(state.screen, width, height);
    // The display starts in its first mode with its top at 0. The monitor below has to match this
    // rectangle and hold the same output.
    layout.crtcs.push_back(
        {spare.crtc, modeIDs.front(), right, 0, RandrState::kRotationNormal, {spare.output}, {}});
    layout.monitors.push_back(
        {descriptor.name,
         false,
         right,
         0,
         first.width,
         first.height,
         static_cast<std::uint32_t>(std::lround(descriptor.widthMillimeters)),
         static_cast<std::uint32_t>(std::lround(descriptor.heightMillimeters)),
         {spare.output}});
    // The modes just made are not in `state`: the writer learns their sizes from a fresh read.
    const auto now = readState();
    if (!now) return refused({X11Error::Kind::connectionLost, 0, "the X server went away"});
    const auto outcome = RandrLayoutWriter::apply(*connection_, *now, layout);
    if (outcome.failure) return refused(*outcome.failure);
  }
  // Read once the grab is over. The id is taken from the list instead of being worked out from the
  // name, because DisplayId::resolve settles the ids of all displays together.
  const auto now = readState();
  const auto displays = now ? RandrDisplayList::of(*now) : RandrDisplayList{};
  const auto* entry = displays.named(descriptor.name);
  if (!entry) return refused({X11Error::Kind::request, 0, "its monitor is not listed"});
  return entry->display.id;
}

// An id that is not in made_, such as one already ended by another program, is ignored.
// onTerminated is not called for a removal asked for here.
void RandrDisplayServices::removeVirtual(std::uint32_t display) {
  std::lock_guard guard(lock_);
  const auto found = std::find_if(made_.begin(), made_.end(),
                                  [display](const Made& made) { return made.id == display; });
  if (found == made_.end()) return;
  // Copied because erasing invalidates the iterator. Erasing first also lets made_.empty() tell
  // whether this was the last display.
  const Made made = *found;
  made_.erase(found);
  // The last of our displays going while the user's displays never moved: the exact layout
  // saved before can come back, and the record with it.
  if (made_.empty() && !userDisplaysMoved_ && saved_) {
    putBack();
    return;
  }
  removeRemains(made);
}

// Runs with lock_ held and looks everything up by name, skipping what is gone, so it serves
// complete, half-made and partly removed displays alike. saved_ and its file stay untouched.
void RandrDisplayServices::removeRemains(const Made& made) {
  const auto state = readState();
  if (!state) return;
  RandrRequests::ServerGrab grab(*connection_);
  // An automatic monitor belongs to the server, which makes and removes it by itself.
  if (const auto* monitor = state->monitorNamed(made.name); monitor && !monitor->automatic) {
    RandrRequests::deleteMonitor(*connection_, made.name);
  }
  const auto* output = state->outputNamed(made.output);
  const bool marked = output && output->mark;
  // The CRTC is switched off before the screen shrinks and before the modes go: the server refuses
  // a screen that cuts off an active CRTC and the destruction of a mode in use. Without our mark,
  // the output's CRTC is left alone.
  if (marked && output->crtc != 0) {
    RandrRequests::setCrtc(*connection_, state->configTimestamp,
                           {output->crtc, 0, 0, 0, RandrState::kRotationNormal, {}, {}});
    // state was read before the CRTC was switched off and still shows it active, so it has to be
    // left out by id.
    const auto smaller = screenWithout(*state, output->crtc);
    if (smaller.width != state->screen.width || smaller.height != state->screen.height) {
      RandrRequests::setScreenSize(*connection_, smaller);
    }
  }
  for (const auto& name : made.modes) {
    const auto* mode = state->modeNamed(name);
    if (!mode) continue;
    if (output &&
        std::find(output->modes.begin(), output->modes.end(), mode->id) != output->modes.end()) {
      RandrRequests::deleteOutputMode(*connection_, output->id, mode->id);
    }
    RandrRequests::destroyMode(*connection_, mode->id);
  }
  // Last, so that the output still counts as ours if the steps before it are cut short.
  if (marked) RandrRequests::deleteMark(*connection_, output->id);
}

// Called on watchQueue_ for each change, including those this program causes. Taking lock_ makes
// it wait until a change in progress is finished, so it does not judge a display that is half
// made.
void RandrDisplayServices::displaysChanged() {
  std::lock_guard guard(lock_);
  const auto state = readState();
  if (!state) return;
  judgeAvailability(*state);
  checkMade(*state);
}

// A display counts as present while its marked output shows one of its own modes and its monitor
// still holds that output. Going from "Desk 1920x1080" to "Desk 1280x720" is therefore no end if
// both were made for it, but a switched-off CRTC or a deleted monitor is.
void RandrDisplayServices::checkMade(const RandrState& state) {
  if (made_.empty()) return;
  const auto stillThere = [&](const Made& made) {
    const auto* output = state.outputNamed(made.output);
    const auto* crtc = output ? state.crtc(output->crtc) : nullptr;
    const auto* mode = crtc ? state.mode(crtc->mode) : nullptr;
    const auto* monitor = state.monitorNamed(made.name);
    return output && output->mark && mode &&
           std::find(made.modes.begin(), made.modes.end(), mode->name) != made.modes.end() &&
           monitor &&
           std::find(monitor->outputs.begin(), monitor->outputs.end(), output->id) !=
               monitor->outputs.end();
  };
  std::vector<Made> ended;
  // Ended displays leave made_ before anything is removed or reported, so each is reported once.
  std::erase_if(made_, [&](const Made& made) {
    if (stillThere(made)) return false;
    ended.push_back(made);
    return true;
  });
  for (const auto& made : ended) {
    kLog.error("virtual display {} was ended by another program", made.name);
    // The other program may have taken away only a part, such as the monitor; the rest goes here
    // and the output can be used again.
    removeRemains(made);
    // Posted instead of called, because lock_ is held here and the callback may well call back
    // into these services.
    if (made.onTerminated) made.queue->async(made.onTerminated);
  }
}

}  // namespace orva::x11
