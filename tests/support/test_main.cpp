#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>

#include "platform/log/log_sink.h"
#include "platform/log/terminal_sink.h"

namespace {

// Tests keep the machine's journal and the user's log file clean; ORVA_TEST_LOG=1 shows the
// log on standard error instead.
class QuietLog final : public orva::LogSink {
 public:
  void write(const orva::LogRecord&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // As in the host: a test X server or peer that goes away fails a write, which the test then
  // reports, instead of killing the test program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  if (const char* show = std::getenv("ORVA_TEST_LOG"); show && *show == '1') {
    orva::LogRouting::setOutput(std::make_shared<orva::TerminalSink>());
  } else {
    orva::LogRouting::setOutput(std::make_shared<QuietLog>());
  }
  return RUN_ALL_TESTS();
}
