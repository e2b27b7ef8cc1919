#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/x11/cvt_timing.h"
#include "platform/x11/edid.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class XConnection;

// The numbers this program leaves on the output of each virtual display it makes, in an output
// property of its own: the display's identity, kept where a later run (or another connection)
// finds it.
struct VirtualMark {
  std::uint32_t vendor = 0;
  std::uint32_t product = 0;
  std::uint32_t serial = 0;
  friend bool operator==(const VirtualMark&, const VirtualMark&) = default;
};

// Everything RandR says about the screen at one moment, in plain values.
struct RandrState {
  static constexpr const char* kMarkProperty = "_ORVA_VIRTUAL_DISPLAY";
  // On every output that ever carried one of our virtual displays, for the X server's life: the
  // order of its last use, so a later fit (of this run or a later one) finds it again.
  static constexpr const char* kUseProperty = "_ORVA_VIRTUAL_DISPLAY_USE";
  static constexpr std::uint16_t kRotationNormal = 1;

  struct Mode {
    std::uint32_t id = 0;
    std::string name;
    ModeTiming timing;
    friend bool operator==(const Mode&, const Mode&) = default;
  };
  struct Crtc {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;  // as it shows on the screen, rotation included
    std::uint32_t height = 0;
    std::uint32_t mode = 0;  // 0: off
    std::uint16_t rotation = kRotationNormal;
    std::vector<std::uint32_t> outputs;
    friend bool operator==(const Crtc&, const Crtc&) = default;
  };
  struct Output {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t crtc = 0;
    std::vector<std::uint32_t> crtcs;  // the ones it can use
    std::vector<std::uint32_t> modes;  // preferred first
    bool connected = false;
    std::optional<Edid::Identity> edid;
    std::optional<std::string> edidName;  // the monitor's own name, as its EDID gives it
    std::optional<VirtualMark> mark;
    std::optional<std::uint32_t> lastUse{};  // kUseProperty's number
    friend bool operator==(const Output&, const Output&) = default;
  };
  struct Monitor {
    std::string name;
    bool primary = false;
    bool automatic = false;  // made by the server for a CRTC, not by a client
    bool active = false;     // shows somewhere: no outputs, or one of them has a CRTC
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mmWidth = 0;
    std::uint32_t mmHeight = 0;
    std::vector<std::uint32_t> outputs;
    friend bool operator==(const Monitor&, const Monitor&) = default;
  };
  struct Screen {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mmWidth = 0;
    std::uint32_t mmHeight = 0;
    friend bool operator==(const Screen&, const Screen&) = default;
  };

  Screen screen;
  std::uint32_t minWidth = 1;
  std::uint32_t minHeight = 1;
  std::uint32_t maxWidth = 0;
  std::uint32_t maxHeight = 0;
  std::uint32_t primaryOutput = 0;
  std::uint32_t configTimestamp = 0;
  std::vector<Mode> modes;
  std::vector<Crtc> crtcs;
  std::vector<Output> outputs;
  std::vector<Monitor> monitors;  // client-made and automatic, active or not

  const Mode* mode(std::uint32_t id) const;
  const Mode* modeNamed(const std::string& name) const;
  const Crtc* crtc(std::uint32_t id) const;
  const Output* output(std::uint32_t id) const;
  const Output* outputNamed(const std::string& name) const;
  const Monitor* monitorNamed(const std::string& name) const;

  // Reads it all. `screen` is what the caller knows of the screen's size: RandR tells the current
  // size in millimetres only by event (asking for it would make the server probe every connector).
  static std::variant<RandrState, X11Error> read(const XConnection& connection, Screen screen);
};

}  // namespace orva::x11
