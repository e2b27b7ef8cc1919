#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class MonitorReader;
class XConnection;

// Reports the X server's display reconfigurations as they come: the screen resized, an output
// connected or gone, a CRTC's mode, place or rotation changed, an output property changed, a
// client set up or deleted a monitor of its own. X sends a few events per reconfiguration; each
// batch of events that arrive together gives one report, and a burst of them several, so whoever
// listens debounces. Each report carries the monitors that came and went since the report before
// (most carry neither).
class DisplayChangeSource : public std::enable_shared_from_this<DisplayChangeSource> {
 public:
  struct Change {
    std::vector<std::uint32_t> added;    // display ids, ascending
    std::vector<std::uint32_t> removed;  // display ids, ascending

    friend bool operator==(const Change&, const Change&) = default;
  };

  using ChangeHandler = std::function<void(const Change&)>;
  using FailureHandler = std::function<void(const X11Error&)>;
  using OpenResult = std::variant<std::shared_ptr<DisplayChangeSource>, X11Error>;

  // An empty name means the DISPLAY of the environment. Fails without RandR.
  static OpenResult open(const std::string& displayName = {});
  ~DisplayChangeSource();

  DisplayChangeSource(const DisplayChangeSource&) = delete;
  DisplayChangeSource& operator=(const DisplayChangeSource&) = delete;

  // Set the handlers before start(); they run on the queue. The failure handler hears once that
  // the source cannot go on (the connection broke, the monitors could not be read); nothing is
  // reported after it.
  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }
  void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

  // Takes the monitors as they are now as the starting point and listens. Once.
  void start(SerialQueueRef queue);
  // On the queue it was started on. Nothing is reported after it.
  void cancel();

 private:
  class Watch;

  DisplayChangeSource(std::shared_ptr<XConnection> connection,
                      std::unique_ptr<MonitorReader> reader, std::uint8_t firstEvent);

  void listen();
  void wait();
  void readEvents();
  // Takes the events xcb holds; true when one told of a reconfiguration.
  bool takeEvents(bool fromSocket);
  void report();
  void fail(const X11Error& error);
  // The monitors' ids, ascending; nothing once reading them failed (and the source with it).
  std::optional<std::vector<std::uint32_t>> currentIds();

  std::shared_ptr<XConnection> connection_;
  std::unique_ptr<MonitorReader> reader_;
  const std::uint8_t firstEvent_;  // RandR's first event code on this server

  // On the queue once started.
  SerialQueueRef queue_;
  std::unique_ptr<Watch> watch_;
  std::vector<std::uint32_t> known_;  // the monitors at the last report, ascending
  bool ended_ = false;
  ChangeHandler changeHandler_;
  FailureHandler failureHandler_;
};

}  // namespace orva::x11
