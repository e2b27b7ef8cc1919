#include <gmock/gmock.h>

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
  if (const char* show = std::getenv("ORVA_TEST_LOG"); show && *show == '1') {
    orva::LogRouting::setOutput(std::make_shared<orva::TerminalSink>());
  } else {
    orva::LogRouting::setOutput(std::make_shared<QuietLog>());
  }
  return RUN_ALL_TESTS();
}
