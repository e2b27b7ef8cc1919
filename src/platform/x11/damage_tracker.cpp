#include "platform/x11/damage_tracker.h"

#include <xcb/damage.h>

namespace orva::x11 {
namespace {

std::optional<X11Error> negotiateVersions(const XConnection& connection) {
  if (!connection.has(xcb_damage_id)) {
    return X11Error{X11Error::Kind::missingExtension, 0, "the X server has no DAMAGE extension"};
  }
  if (auto missing = connection.requireXfixes()) return missing;
  X11Error error;
  const auto version =
      connection.awaitReply(xcb_damage_query_version_reply,
                            xcb_damage_query_version(connection.get(), XCB_DAMAGE_MAJOR_VERSION,
                                                     XCB_DAMAGE_MINOR_VERSION),
                            error, "damage query version");
  if (!version) return error;
  return std::nullopt;
}

}  // namespace

DamageTracker::MakeResult DamageTracker::make(const XConnection& connection) {
  if (auto missing = negotiateVersions(connection)) return *missing;
  xcb_connection_t* x = connection.get();
  const xcb_xfixes_region_t region = xcb_generate_id(x);
  xcb_xfixes_create_region(x, region, 0, nullptr);
  const xcb_damage_damage_t damage = xcb_generate_id(x);
  // Non-empty reports send one event when damage starts to collect, not one per drawing: a look
  // that has seen none since it last emptied the damage knows that nothing was drawn.
  if (auto refused = connection.check(xcb_damage_create_checked(x, damage, connection.root(),
                                                                XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY),
                                      "damage create")) {
    xcb_xfixes_destroy_region(x, region);
    return *refused;
  }
  return std::unique_ptr<DamageTracker>(new DamageTracker(connection, damage, region));
}

DamageTracker::DamageTracker(const XConnection& connection, std::uint32_t damage,
                             xcb_xfixes_region_t region)
    : connection_(connection),
      damage_(damage),
      region_(region),
      firstEvent_(xcb_get_extension_data(connection.get(), &xcb_damage_id)->first_event) {}

bool DamageTracker::noted(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7F) != firstEvent_ + XCB_DAMAGE_NOTIFY) return false;
  const auto& notice = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
  if (notice.damage != damage_) return false;
  drawn_ = true;
  return true;
}

DamageTracker::~DamageTracker() {
  if (connection_.lost()) return;
  xcb_damage_destroy(connection_.get(), damage_);
  xcb_xfixes_destroy_region(connection_.get(), region_);
  connection_.flush();
}

xcb_xfixes_fetch_region_cookie_t DamageTracker::ask() {
  drawn_ = false;
  xcb_damage_subtract(connection_.get(), damage_, XCB_NONE, region_);
  return xcb_xfixes_fetch_region(connection_.get(), region_);
}

std::variant<std::vector<ScreenRect>, X11Error> DamageTracker::take(
    xcb_xfixes_fetch_region_cookie_t asked) {
  X11Error error;
  const auto reply =
      connection_.awaitReply(xcb_xfixes_fetch_region_reply, asked, error, "fetch region");
  if (!reply) return error;
  std::vector<ScreenRect> drawn;
  auto rectangles = xcb_xfixes_fetch_region_rectangles_iterator(reply.get());
  for (; rectangles.rem > 0; xcb_rectangle_next(&rectangles)) {
    const xcb_rectangle_t& r = *rectangles.data;
    drawn.push_back({r.x, r.y, r.width, r.height});
  }
  return drawn;
}

}  // namespace orva::x11
