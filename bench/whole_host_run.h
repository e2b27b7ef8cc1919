#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpu_use.h"
#include "protocol/message_enums.h"

namespace orva::bench {

class ScrollingWindowDrawer;

// The whole host as the application builds it for one X display (the host server with the
// desktop's session environment, a TLS listener on loopback), with a test phone paired once and
// logging in as the app does. It tells how soon after the hello the phone sees its first picture,
// and what the host spends while the phone watches a screen that does not change.
//
// The display must be the process's DISPLAY: the desktop environment opens that one.
class WholeHostRun {
 public:
  // Milliseconds from the phone's hello on; NAN for what never happened.
  struct Login {
    std::string failure;        // empty when the first picture came
    double judged = 0;          // the host logged the accepted hello
    double welcome = 0;         // the phone had the welcome
    double encoderMade = 0;     // the host logged the encoder it made
    double captureStarted = 0;  // the host logged the start of capture, the stream's information
    double streamInfo = 0;      // the phone had the stream's information
    double firstFrame = 0;      // the phone had the first videoFrame, whole
  };

  struct Still {
    std::string failure;
    double seconds = 0;
    double hostCores = 0;                 // the host's processor time per second
    double xServerCores = 0;              // the X server's
    std::int64_t frames = 0;              // videoFrames the phone got meanwhile
    std::vector<CpuUse::Thread> threads;  // the host's threads, what each spent and woke
  };

  // With screen fit, the sessions share a fitter over the display's XRandR, as the application
  // sets it up; its record of the layout goes to XDG_STATE_HOME.
  WholeHostRun(const std::string& displayName, pid_t xServer, bool withScreenFit = false);
  ~WholeHostRun();
  WholeHostRun(const WholeHostRun&) = delete;
  WholeHostRun& operator=(const WholeHostRun&) = delete;

  // Empty when the host is up and a phone is paired; else why not.
  const std::string& failure() const { return failure_; }

  // A new phone logs in asking for `codec` at 60 fps, quality high, and keeps watching
  // (acknowledging every frame) until the next login or leave().
  Login login(VideoCodec codec);
  // Stops the drawer, lets the host settle for `settle` (the refinements go out), and measures
  // for `measured` with the phone of the last login watching; the drawer goes on afterwards.
  Still stillScreen(ScrollingWindowDrawer& drawer, std::chrono::milliseconds settle,
                    std::chrono::seconds measured);
  void leave();

  // Milliseconds from the phone's fit request (its shape, or none: fit off) to the first key
  // frame of the stream the host starts at `width`×`height` in answer; NAN when none comes
  // within 10 s.
  double fitRound(std::optional<std::pair<std::uint16_t, std::uint16_t>> phoneShape,
                  std::uint16_t width, std::uint16_t height);

 private:
  class Host;
  std::unique_ptr<Host> host_;
  std::string failure_;
  pid_t xServer_;
};

}  // namespace orva::bench
