#pragma once

#include <xcb/xcb.h>

#include <string>

#include "platform/x11/screen_rect.h"

namespace orva::x11::test {

// Changes a server's display configuration the way a settings tool would, through RandR.
class RandrControl {
 public:
  explicit RandrControl(const std::string& displayName);
  ~RandrControl();
  RandrControl(const RandrControl&) = delete;
  RandrControl& operator=(const RandrControl&) = delete;

  bool connected() const { return connection_ != nullptr; }

  // A monitor of the client's own (RandR 1.5), showing on no output. True when the server took it.
  bool setMonitor(const std::string& name, ScreenRect bounds, bool primary);
  bool deleteMonitor(const std::string& name);
  // Gives the screen another physical size in millimetres each time (what programs compute its
  // resolution from): a reconfiguration the server announces that moves and adds nothing.
  bool changePhysicalSize();

 private:
  xcb_atom_t atom(const std::string& name);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  int physicalSizeChanges_ = 0;
};

}  // namespace orva::x11::test
