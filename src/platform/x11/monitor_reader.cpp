#include "platform/x11/monitor_reader.h"

#include <xcb/randr.h>

#include <algorithm>

#include "platform/x11/display_id.h"
#include "platform/x11/edid.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

// RandR 1.5 brought monitors.
bool hasRandrMonitors(const XConnection& connection) {
  if (!connection.has(xcb_randr_id)) return false;
  X11Error ignored;
  const auto version = connection.awaitReply(xcb_randr_query_version_reply,
                                             xcb_randr_query_version(connection.get(), 1, 5),
                                             ignored, "randr query version");
  return version && (version->major_version > 1 ||
                     (version->major_version == 1 && version->minor_version >= 5));
}

// The base block is all the name needs: 128 bytes, 32 words.
constexpr std::uint32_t kBaseBlockWords = 32;

// The EDID property's atom exists once some driver has set it; asked only if it does.
xcb_atom_t edidAtom(const XConnection& connection) {
  X11Error ignored;
  const auto reply =
      connection.awaitReply(xcb_intern_atom_reply, xcb_intern_atom(connection.get(), 1, 4, "EDID"),
                            ignored, "intern atom");
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string atomName(const XConnection& connection, xcb_atom_t atom) {
  X11Error ignored;
  const auto reply = connection.awaitReply(
      xcb_get_atom_name_reply, xcb_get_atom_name(connection.get(), atom), ignored, "get atom name");
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// An output may be gone by the time it is asked about: it then has no name.
std::string outputName(const XConnection& connection, xcb_randr_output_t output) {
  X11Error ignored;
  const auto reply =
      connection.awaitReply(xcb_randr_get_output_info_reply,
                            xcb_randr_get_output_info(connection.get(), output, XCB_CURRENT_TIME),
                            ignored, "get output info");
  if (!reply) return {};
  return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.get())),
                     static_cast<std::size_t>(xcb_randr_get_output_info_name_length(reply.get())));
}

std::optional<std::string> edidName(const XConnection& connection, xcb_randr_output_t output,
                                    xcb_atom_t edid) {
  if (edid == XCB_ATOM_NONE) return std::nullopt;
  X11Error ignored;
  const auto reply =
      connection.awaitReply(xcb_randr_get_output_property_reply,
                            xcb_randr_get_output_property(connection.get(), output, edid,
                                                          XCB_ATOM_ANY, 0, kBaseBlockWords, 0, 0),
                            ignored, "get output property");
  if (!reply || reply->format != 8) return std::nullopt;
  const auto* bytes = xcb_randr_get_output_property_data(reply.get());
  const auto length = xcb_randr_get_output_property_data_length(reply.get());
  return Edid::monitorName(ByteView(bytes, static_cast<std::size_t>(std::max(length, 0))));
}

// Ids come from names, resolved in name order so that a clash always ends the same way.
void giveMonitorIds(std::vector<MonitorList::Monitor>& monitors) {
  std::sort(monitors.begin(), monitors.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::uint32_t> wanted;
  for (const auto& monitor : monitors) wanted.push_back(DisplayId::ofName(monitor.name));
  const auto ids = DisplayId::resolve(wanted);
  for (std::size_t i = 0; i < monitors.size(); ++i) monitors[i].id = ids[i];
}

MonitorList monitorListOf(std::vector<MonitorList::Monitor> monitors) {
  giveMonitorIds(monitors);
  MonitorList list{std::move(monitors), 0};
  list.mainID = MonitorList::mainOf(list.monitors);
  return list;
}

}  // namespace

MonitorReader::OpenResult MonitorReader::open(const std::string& displayName) {
  auto opened = XConnection::open(displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  return over(std::move(std::get<std::unique_ptr<XConnection>>(opened)));
}

MonitorReader::OpenResult MonitorReader::over(std::shared_ptr<XConnection> connection) {
  if (auto broken = connection->lost()) return *broken;
  const bool hasMonitors = hasRandrMonitors(*connection);
  return std::unique_ptr<MonitorReader>(new MonitorReader(std::move(connection), hasMonitors));
}

MonitorReader::~MonitorReader() = default;

MonitorReader::ReadResult MonitorReader::read() {
  if (auto broken = connection_->lost()) return *broken;
  return hasMonitors_ ? readMonitors() : readWholeScreen();
}

MonitorReader::ReadResult MonitorReader::readMonitors() {
  const XConnection& connection = *connection_;
  X11Error error;
  const auto reply = connection.awaitReply(
      xcb_randr_get_monitors_reply, xcb_randr_get_monitors(connection.get(), connection.root(), 1),
      error, "get monitors");
  if (!reply) return error;
  const xcb_atom_t edid = edidAtom(connection);

  std::vector<MonitorList::Monitor> monitors;
  auto found = xcb_randr_get_monitors_monitors_iterator(reply.get());
  for (; found.rem > 0; xcb_randr_monitor_info_next(&found)) {
    xcb_randr_monitor_info_t* info = found.data;
    MonitorList::Monitor monitor;
    monitor.name = atomName(connection, info->name);
    monitor.bounds = {info->x, info->y, info->width, info->height};
    monitor.primary = info->primary != 0;
    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
    const int outputCount = xcb_randr_monitor_info_outputs_length(info);
    for (int i = 0; i < outputCount; ++i) {
      if (auto name = outputName(connection, outputs[i]); !name.empty()) {
        monitor.outputNames.push_back(std::move(name));
      }
      if (!monitor.edidName) monitor.edidName = edidName(connection, outputs[i], edid);
    }
    if (monitor.bounds.empty()) continue;
    monitors.push_back(std::move(monitor));
  }
  // Answers that did not come for a broken connection left holes; say so instead of listing.
  if (auto broken = connection.lost()) return *broken;
  return monitorListOf(std::move(monitors));
}

MonitorReader::ReadResult MonitorReader::readWholeScreen() {
  const XConnection& connection = *connection_;
  X11Error error;
  const auto geometry = connection.awaitReply(xcb_get_geometry_reply,
                                              xcb_get_geometry(connection.get(), connection.root()),
                                              error, "get geometry");
  if (!geometry) return error;
  MonitorList::Monitor screen;
  screen.name = "screen";
  screen.bounds = {0, 0, geometry->width, geometry->height};
  return monitorListOf({std::move(screen)});
}

}  // namespace orva::x11
