#pragma once
// A logged-in phone streaming from the whole host on the test X server, with an X client that
// records the desktop input the phone's messages make.
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/parts_desktop.h"
#include "desktop_host_fixture.h"
#include "environment/x_input_recorder.h"
#include "platform/x11/xtest_input_events.h"

namespace orva::test {

class InputFromPhone : public DesktopHostTest {
 public:
  using Recorder = x11::test::XInputRecorder;
  using Kind = Recorder::Event::Kind;

 protected:
  void SetUp() override {
    DesktopHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    recorder = std::make_unique<Recorder>(display->displayName());
    ASSERT_TRUE(recorder->ready());
    phone = loggedInPhone({.deviceName = "폰", .fps = 30, .codec = VideoCodec::h264});
    ASSERT_TRUE(phone->waitFor<host::Welcome>().has_value());
    // The injector learns the streamed display's bounds when the stream starts.
    ASSERT_TRUE(phone->waitFor<StreamInfoMessage>().has_value());
  }

  // The desktop's injector, except that it gives the recording client, a thread on a machine
  // busy with other tests, more time to read each keyboard map that typing makes.
  HostSession::Environment sessionEnvironment() override {
    auto environment = DesktopHostTest::sessionEnvironment();
    test::PartsDesktop::in(environment).makeInjector = [clock = environment.clock] {
      return std::make_shared<InputInjector>(
          std::make_shared<x11::XTestInputEvents>(std::string(), std::chrono::milliseconds(50)),
          clock);
    };
    return environment;
  }

  void send(const ClientMessage& message) { ASSERT_TRUE(phone->send(message)); }

  // Every event the phone's input made since the last call. A move to a far corner marks the
  // end: the session posts input in message order and the server hands it on in that order.
  std::vector<Recorder::Event> inputSoFar() {
    const bool right = marker++ % 2 == 0;
    const x11::ScreenPoint corner{right ? 1279 : 0, 719};
    send(client::MouseMove{right ? 1.0f : 0.0f, 1.0f});
    const auto arrived = [&](const std::vector<Recorder::Event>& events) {
      return !events.empty() && events.back().kind == Kind::motion && events.back().root == corner;
    };
    // The recorder waits a short while each time; the host gets the phone's patience.
    const auto deadline = std::chrono::steady_clock::now() + phone::kHostWait;
    auto events = recorder->waitFor(arrived);
    while (!arrived(events) && std::chrono::steady_clock::now() < deadline) {
      events = recorder->waitFor(arrived);
    }
    recorder->take();
    EXPECT_TRUE(arrived(events)) << "the marker never arrived";
    if (!events.empty()) events.pop_back();
    return events;
  }

  static std::vector<Recorder::Event> only(const std::vector<Recorder::Event>& events, Kind kind) {
    std::vector<Recorder::Event> chosen;
    for (const auto& event : events) {
      if (event.kind == kind) chosen.push_back(event);
    }
    return chosen;
  }

  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<phone::TestPhone> phone;
  int marker = 0;
};

}  // namespace orva::test
