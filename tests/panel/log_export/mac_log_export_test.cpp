#include "panel/log_export/mac_log_export.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "platform/clipboard/qt_pasteboard.h"
#include "platform/clipboard/qt_test_application.h"
#include "platform/dispatch/qt_main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/file_sink.h"
#include "platform/log/journal_log_reader.h"
#include "platform/log/log_file_reader.h"
#include "platform/log/logger.h"
#include "platform/xdg_paths.h"
#include "support/environment_value.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::EnvironmentValue;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* kTypedPassword = "my own secret 42";

class SilentSink final : public LogSink {
 public:
  void write(const LogRecord&) override {}
};

// What another program of the desktop gets when it pastes, read while our event loop runs to
// answer it.
std::string pastedElsewhere() {
  QProcess process;
  process.start("xclip", {"-o", "-selection", "clipboard"});
  if (!process.waitForStarted()) return "<xclip did not start>";
  process.closeWriteChannel();
  if (!test::runEventLoopUntil([&] { return process.state() == QProcess::NotRunning; })) {
    process.kill();
    process.waitForFinished();
    return "<xclip did not finish>";
  }
  return process.readAllStandardOutput().toStdString();
}

// The panel's main queue and the export's reading queue on one virtual clock set to today, so
// the lines the logger stamps with the real time fall inside the export's window.
class MacLogExportTest : public testing::Test {
 protected:
  MacLogExportTest()
      : main_(QtMainQueue::make("qba.main", clock_)),
        reading_(SerialQueue::make("qba.logexport", SerialQueue::QoS::userInitiated, clock_)),
        pasteboard_(std::make_shared<QtPasteboard>()) {}

  // Set before any queue runs on it: moving the date waits for the queues, and the main queue
  // cannot be waited for from its own thread.
  static std::shared_ptr<test::ManualClock> clockOfToday() {
    auto clock = std::make_shared<test::ManualClock>();
    clock->setDate(std::chrono::system_clock::now());
    return clock;
  }

  MacLogExport exporter(std::shared_ptr<LogStoreReader> store) {
    return MacLogExport({main_, reading_, pasteboard_, std::move(store), "1.4 (52)",
                         [] { return std::string(kTypedPassword); }});
  }

  // Asks for a copy on the main queue, as the panel does, and runs the event loop until it is
  // done; whether `done` ran on the main queue.
  bool copy(MacLogExport& exporter) {
    std::optional<bool> doneOnMain;
    main_->async([&] { exporter.copyLog([&] { doneOnMain = main_->isCurrent(); }); });
    EXPECT_TRUE(test::runEventLoopUntil([&] { return doneOnMain.has_value(); }));
    return doneOnMain.value_or(false);
  }

  std::string takenLine() const {
    const auto local = std::chrono::floor<std::chrono::seconds>(clock_->now()) + 9h;
    return fmt::format("taken: {:%Y-%m-%d %H:%M:%S} · Asia/Seoul (+09:00)\n",
                       fmt::gmtime(std::chrono::system_clock::to_time_t(local)));
  }

  EnvironmentValue zone_{"TZ", "Asia/Seoul"};
  std::shared_ptr<test::ManualClock> clock_ = clockOfToday();
  std::shared_ptr<QtMainQueue> main_;
  SerialQueueRef reading_;
  std::shared_ptr<QtPasteboard> pasteboard_;
};

// The whole way: the program's own logger writes its file in a state folder of the test's, and
// another program pastes the report.
TEST_F(MacLogExportTest, PutsTheLastThreeDaysOfTheLogFileOnTheClipboardWithNothingToHideLeft) {
  test::TempDir state;
  const EnvironmentValue stateHome("XDG_STATE_HOME", state.path().string());
  LogRouting::setOutput(std::make_shared<FileSink>(FileSink::defaultFile()));
  LogRouting::write({clock_->now() - 96h, LogCategory::server, LogLevel::notice,
                     "four days old: phone at 192.168.1.77"});
  const Logger server(LogCategory::server);
  const Logger remote(LogCategory::remote);
  server.notice("listener ready on 192.168.1.20 port {}", 47800);
  remote.notice("door [2001:db8::5]:47801 open via fe80::1%eth0, router aa:bb:cc:dd:ee:0f");
  server.error("login failed with {} and K7QM-4RTX, then {}", kTypedPassword, "MYOWNSECRET42");
  server.notice("encoder 1.4 ready after 250 ms at 09:15:02.123");
  LogRouting::setOutput(std::make_shared<SilentSink>());
  ASSERT_TRUE(std::filesystem::exists(XdgPaths::state() / "orva-host.log"));
  ASSERT_THAT(XdgPaths::state().string(), StartsWith(state.path().string()));

  MacLogExport logExport = exporter(std::make_shared<LogFileReader>(FileSink::defaultFile()));
  EXPECT_TRUE(copy(logExport));

  const std::string pasted = pastedElsewhere();
  EXPECT_THAT(pasted, StartsWith("ORVA diagnostic log\napp: ORVA for Mac 1.4 (52) · "));
  EXPECT_THAT(pasted, HasSubstr("\n" + takenLine() + "----\n"));
  EXPECT_THAT(pasted, HasSubstr(" default server: listener ready on [address] port 47800\n"));
  EXPECT_THAT(pasted, HasSubstr(" default remote: door [address] open via [address], router "
                                "[address]\n"));
  EXPECT_THAT(pasted, HasSubstr(" error server: login failed with [password] and [password], "
                                "then [password]\n"));
  EXPECT_THAT(pasted,
              HasSubstr(" default server: encoder 1.4 ready after 250 ms at 09:15:02.123\n"));
  for (const char* hidden : {"four days old", "192.168.", "2001:db8", "fe80", "aa:bb:cc",
                             "K7QM-4RTX", kTypedPassword, "MYOWNSECRET42"}) {
    EXPECT_THAT(pasted, Not(HasSubstr(hidden)));
  }
  // Meant to be kept and pasted: clipboard histories may keep it.
  EXPECT_THAT(pasteboard_->types(), Not(testing::Contains(QtPasteboard::kPasswordManagerHint)));
}

// journalctl is looked up on the PATH; the test's own stands in for it.
TEST_F(MacLogExportTest, TheJournalToolsOutputOrFailureIsTheBody) {
  struct Case {
    const char* name;
    const char* script;  // none: no journalctl on the PATH
    std::string body;
  };
  const auto since = std::chrono::floor<std::chrono::seconds>(clock_->now() - 72h);
  const std::string arguments = fmt::format(
      "--no-pager --quiet --output=short-iso-precise --since=@{} "
      "ORVA_SUBSYSTEM=com.ondrelo.quillbeamapp",
      since.time_since_epoch().count());
  const Case cases[] = {
      {"the tool ends well",
       "echo \"asked: $*\"\n"
       "echo 'orva-host[812]: listener ready on 192.168.1.20'\n"
       "echo 'warning from 10.1.2.3 on the error stream' >&2\n"
       "exit 0\n",
       "asked: " + arguments + "\n" +
           "orva-host[812]: listener ready on [address]\n"
           "warning from [address] on the error stream\n"},
      {"the tool fails", "echo 'partial line'\nexit 3\n",
       "partial line\njournalctl ended with 3\n"},
      {"the tool is missing", nullptr, "journalctl could not start: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tools;
    if (c.script) {
      const auto tool = tools / "journalctl";
      std::ofstream(tool) << "#!/bin/sh\n" << c.script;
      ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    }
    MacLogExport logExport = exporter(std::make_shared<JournalLogReader>());
    {
      const EnvironmentValue path("PATH", tools.path().string());
      EXPECT_TRUE(copy(logExport));
    }
    const std::string pasted = pastedElsewhere();
    EXPECT_THAT(pasted, StartsWith("ORVA diagnostic log\napp: ORVA for Mac 1.4 (52) · "));
    EXPECT_THAT(pasted, HasSubstr("\n" + takenLine() + "----\n" + c.body));
    EXPECT_TRUE(pasted.ends_with(c.body)) << pasted;
  }
}

}  // namespace
}  // namespace orva
