#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/x11/cvt_timing.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/randr_state.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class XConnection;

// The RandR requests that change the screen, each waited for, so that a refusal is known at the
// request that caused it.
namespace RandrRequests {

using Result = std::optional<X11Error>;  // nothing: done

// Keeps other clients' requests out until it goes: what a transaction changes is seen at once.
class ServerGrab {
 public:
  explicit ServerGrab(const XConnection& connection);
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  const XConnection& connection_;
};

Result setScreenSize(const XConnection& connection, const RandrState::Screen& screen);
Result setCrtc(const XConnection& connection, std::uint32_t configTimestamp,
               const RandrLayout::Crtc& crtc);
Result setTransform(const XConnection& connection, std::uint32_t crtc,
                    const RandrLayout::Transform& transform);
std::vector<std::pair<std::uint32_t, RandrLayout::Transform>> transforms(
    const XConnection& connection, const std::vector<RandrState::Crtc>& crtcs);
Result setPrimary(const XConnection& connection, std::uint32_t output);

// A client monitor (RandR 1.5); one of that name is replaced.
Result setMonitor(const XConnection& connection, const RandrLayout::Monitor& monitor);
Result deleteMonitor(const XConnection& connection, const std::string& name);

std::variant<std::uint32_t, X11Error> createMode(const XConnection& connection,
                                                 const std::string& name, const ModeTiming& timing);
Result destroyMode(const XConnection& connection, std::uint32_t mode);
Result addOutputMode(const XConnection& connection, std::uint32_t output, std::uint32_t mode);
Result deleteOutputMode(const XConnection& connection, std::uint32_t output, std::uint32_t mode);

Result setMark(const XConnection& connection, std::uint32_t output, const VirtualMark& mark);
Result deleteMark(const XConnection& connection, std::uint32_t output);
Result setUse(const XConnection& connection, std::uint32_t output, std::uint32_t use);

}  // namespace RandrRequests
}  // namespace orva::x11
