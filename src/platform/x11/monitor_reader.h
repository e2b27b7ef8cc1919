#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/x11/monitor_list.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class XConnection;

// Reads the screen's monitors through XRandR. Used from one thread at a time.
class MonitorReader {
 public:
  using OpenResult = std::variant<std::unique_ptr<MonitorReader>, X11Error>;
  using ReadResult = std::variant<MonitorList, X11Error>;

  // An empty name means the DISPLAY of the environment.
  static OpenResult open(const std::string& displayName = {});
  // For platform/x11: reads over a connection its owner uses too, on the same thread.
  static OpenResult over(std::shared_ptr<XConnection> connection);
  ~MonitorReader();

  MonitorReader(const MonitorReader&) = delete;
  MonitorReader& operator=(const MonitorReader&) = delete;

  // The active monitors. A server without RandR 1.5 has no monitor list: the whole screen is
  // then one monitor named "screen".
  ReadResult read();

 private:
  MonitorReader(std::shared_ptr<XConnection> connection, bool hasMonitors)
      : connection_(std::move(connection)), hasMonitors_(hasMonitors) {}

  ReadResult readMonitors();
  ReadResult readWholeScreen();

  std::shared_ptr<XConnection> connection_;
  const bool hasMonitors_;
};

}  // namespace orva::x11
