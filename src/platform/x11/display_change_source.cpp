#include "platform/x11/display_change_source.h"

#include <xcb/randr.h>

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>
#include <iterator>

#include "platform/check.h"
#include "platform/x11/monitor_list.h"
#include "platform/x11/monitor_reader.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

constexpr std::uint16_t kChangesToHear =
    XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY;

// RandR has no event of its own for a monitor a client sets up or deletes (RandR 1.5): the
// server tells of it with a ConfigureNotify of the root window, which only clients that listen
// to the root's structure hear.
constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// `randrFirstEvent` is RandR's first event code on the server. Only the root's own structure is
// selected, so a ConfigureNotify is always the root's: the screen resized or a client's monitor.
bool isReconfiguration(const xcb_generic_event_t& event, std::uint8_t randrFirstEvent) {
  const std::uint8_t type = event.response_type & 0x7F;
  return type == XCB_CONFIGURE_NOTIFY || type == randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
         type == randrFirstEvent + XCB_RANDR_NOTIFY;
}

std::vector<std::uint32_t> difference(const std::vector<std::uint32_t>& from,
                                      const std::vector<std::uint32_t>& without) {
  std::vector<std::uint32_t> left;
  std::set_difference(from.begin(), from.end(), without.begin(), without.end(),
                      std::back_inserter(left));
  return left;
}

}  // namespace

// Waits on the connection's socket in the queue's loop. The socket is xcb's: it is handed back,
// never closed, when the watch ends.
class DisplayChangeSource::Watch {
 public:
  Watch(asio::io_context& context, int socket) : descriptor_(context, socket) {}
  ~Watch() {
    std::error_code ignored;
    descriptor_.cancel(ignored);
    descriptor_.release();
  }

  template <class Handler>
  void whenReadable(Handler handler) {
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, std::move(handler));
  }

 private:
  asio::posix::stream_descriptor descriptor_;
};

DisplayChangeSource::OpenResult DisplayChangeSource::open(const std::string& displayName) {
  auto opened = XConnection::open(displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  std::shared_ptr<XConnection> connection =
      std::move(std::get<std::unique_ptr<XConnection>>(opened));
  if (!connection->has(xcb_randr_id)) {
    return X11Error{X11Error::Kind::missingExtension, 0, "the X server has no RANDR extension"};
  }
  auto made = MonitorReader::over(connection);
  if (auto* error = std::get_if<X11Error>(&made)) return *error;
  const std::uint8_t firstEvent =
      xcb_get_extension_data(connection->get(), &xcb_randr_id)->first_event;
  if (auto refused = connection->check(
          xcb_randr_select_input_checked(connection->get(), connection->root(), kChangesToHear),
          "randr select input")) {
    return *refused;
  }
  if (auto refused = connection->check(
          xcb_change_window_attributes_checked(connection->get(), connection->root(),
                                               XCB_CW_EVENT_MASK, &kRootEvents),
          "select root structure events")) {
    return *refused;
  }
  return std::shared_ptr<DisplayChangeSource>(new DisplayChangeSource(
      std::move(connection), std::move(std::get<std::unique_ptr<MonitorReader>>(made)),
      firstEvent));
}

DisplayChangeSource::DisplayChangeSource(std::shared_ptr<XConnection> connection,
                                         std::unique_ptr<MonitorReader> reader,
                                         std::uint8_t firstEvent)
    : connection_(std::move(connection)), reader_(std::move(reader)), firstEvent_(firstEvent) {}

// The watch holds the socket the connection owns: it goes first.
DisplayChangeSource::~DisplayChangeSource() { watch_.reset(); }

void DisplayChangeSource::start(SerialQueueRef queue) {
  check(!queue_, "a display change source is started once");
  queue_ = std::move(queue);
  queue_->async([self = shared_from_this()] { self->listen(); });
}

void DisplayChangeSource::cancel() {
  ended_ = true;
  watch_.reset();
}

void DisplayChangeSource::listen() {
  if (ended_) return;
  auto now = currentIds();
  if (!now) return;
  known_ = std::move(*now);
  watch_ = std::make_unique<Watch>(queue_->context(), xcb_get_file_descriptor(connection_->get()));
  // Events that came with the first reading's answers would not wake the socket again.
  if (takeEvents(false)) report();
  if (!ended_) wait();
}

void DisplayChangeSource::wait() {
  watch_->whenReadable([self = shared_from_this()](const std::error_code& error) {
    if (error || self->ended_) return;
    self->readEvents();
  });
}

void DisplayChangeSource::readEvents() {
  bool changed = takeEvents(true);
  // Reading the monitors may bring in more events along with its answers; they are only in
  // xcb's hands, so the socket would not say so.
  while (changed && !ended_) {
    report();
    changed = takeEvents(false);
  }
  if (ended_) return;
  if (auto broken = connection_->lost()) {
    fail(*broken);
    return;
  }
  wait();
}

bool DisplayChangeSource::takeEvents(bool fromSocket) {
  bool changed = false;
  xcb_connection_t* x = connection_->get();
  while (XEvent event{fromSocket ? xcb_poll_for_event(x) : xcb_poll_for_queued_event(x)}) {
    if (isReconfiguration(*event, firstEvent_)) changed = true;
  }
  return changed;
}

void DisplayChangeSource::report() {
  auto now = currentIds();
  if (!now) return;
  Change change{difference(*now, known_), difference(known_, *now)};
  known_ = std::move(*now);
  if (changeHandler_) changeHandler_(change);
}

std::optional<std::vector<std::uint32_t>> DisplayChangeSource::currentIds() {
  auto read = reader_->read();
  if (auto* error = std::get_if<X11Error>(&read)) {
    fail(*error);
    return std::nullopt;
  }
  std::vector<std::uint32_t> ids;
  for (const auto& monitor : std::get<MonitorList>(read).monitors) ids.push_back(monitor.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void DisplayChangeSource::fail(const X11Error& error) {
  ended_ = true;
  watch_.reset();
  if (failureHandler_) failureHandler_(error);
}

}  // namespace orva::x11
