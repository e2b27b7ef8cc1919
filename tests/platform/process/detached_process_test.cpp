// Starting programs that outlive the host, the machine's processes as /proc shows them, and the
// one-step swap of two folders.
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process/detached_launch.h"
#include "platform/process/path_swap.h"
#include "platform/process/process_look.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as empty text, the same as an empty file, so a caller that
// must tell them apart has to look for the file first.
std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks up to 500 times, 20 ms apart, so it gives up after about ten seconds. The file is read as
// soon as its name exists, so whoever writes it has to put it there complete, by a rename.
std::optional<std::string> waitForFile(const fs::path& file) {
  for (int look = 0; look < 500; ++look) {
    if (fs::exists(file)) return readAll(file);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

TEST(DetachedLaunch, StartsAProgramInItsOwnSessionWithNothingOfThisProcess) {
  const test::TempDir scratch;
  // An open listening socket that is not closed on exec, and blocked termination signals, as in
  // the host.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // A blocked signal mask is inherited across fork and exec, so SIGTERM would stay blocked in the
  // started program unless the launch clears it. The old mask is kept in `previous` to be put
  // back.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);

  const auto report = scratch / "report";
  // "sh" becomes the script's $0 and the report's path its $1. The script writes to a ".part" file
  // and renames it last, so waitForFile() cannot pick up half a report.
  const auto started = DetachedLaunch::start(
      {"/bin/sh", "-c",
       // The shell reads its mask with builtins before it runs any command: a shell that forks
       // sets its own mask anew, so a later look would no longer show the one it was given.
       "while read -r key value; do [ \"$key\" = SigBlk: ] && mask=$value; done </proc/$$/status; "
       "{ ls /proc/$$/fd; cat /proc/$$/stat; printf 'SigBlk:\\t%s\\n' \"$mask\"; } >\"$1.part\"; "
       "mv \"$1.part\" \"$1\"",
       "sh", report.string()});
  // Put back before the first assertion on the result, since a failing ASSERT leaves the test at
  // once and would keep SIGTERM blocked for the tests after it.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(listener);
  ASSERT_TRUE(std::holds_alternative<pid_t>(started));
  const pid_t pid = std::get<pid_t>(started);
  const auto said = waitForFile(report);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(said.has_value());

  std::istringstream lines(*said);
  std::vector<std::string> descriptors;
  std::string line;
  // ls prints one descriptor number a line. The first line with a parenthesis is the stat line; it
  // ends the loop and stays in `line`, to be taken apart below.
  while (std::getline(lines, line) && line.find('(') == std::string::npos) {
    descriptors.push_back(line);
  }
  // 0-2 and the one the shell opened to write the report.
  EXPECT_THAT(descriptors, testing::IsSupersetOf({"0", "1", "2"}));
  EXPECT_LE(descriptors.size(), 4u) << *said;
  EXPECT_THAT(descriptors, testing::Not(testing::Contains(std::to_string(listener))));
  // "pid (comm) state ppid pgrp session ...": it leads a session of its own.
  std::istringstream stat(line);
  // Splitting at blanks is enough here because the shell's name, in its parentheses, holds none.
  std::string id, comm, state, parent, group, session;
  stat >> id >> comm >> state >> parent >> group >> session;
  // A session's id is the process id of its leader, so equal numbers show that the program leads
  // it.
  EXPECT_EQ(session, std::to_string(pid));
  // The mask is printed as 16 hex digits with signal n at bit n-1: a SIGTERM (15) still blocked
  // would give 0000000000004000.
  EXPECT_THAT(*said, testing::HasSubstr("SigBlk:\t0000000000000000"));
}

// The failed exec reaches the caller as the result of start(), with the system's own reason, and
// not as a process id whose process ends soon after.
TEST(DetachedLaunch, AProgramThatCannotStartIsAnError) {
  const auto started = DetachedLaunch::start({"/nonexistent/orva-host"});
  ASSERT_TRUE(std::holds_alternative<std::error_code>(started));
  EXPECT_EQ(std::get<std::error_code>(started), std::errc::no_such_file_or_directory);
}

// `cgroup` is text in the form of /proc/<pid>/cgroup: one "hierarchy:controllers:path" a line.
struct CgroupCase {
  const char* name;
  std::string cgroup;
  bool inService;
};

TEST(DetachedLaunch, OnlyAUserServiceStartsItsProgramsInAScopeOfTheirOwn) {
  const std::vector<CgroupCase> rows = {
      {"autostart service",
       "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-orva\\x2dhost@autostart.service\n",
       true},
      {"a service of the user's", "0::/user.slice/user-1000.slice/user@1000.service/orva.service\n",
       true},
      {"started from a terminal's scope",
       "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-org.gnome.Terminal-4242.scope\n",
       false},
      {"the manager itself", "0::/user.slice/user-1000.slice/user@1000.service\n", false},
      {"a login session", "0::/user.slice/user-1000.slice/session-2.scope\n", false},
      {"a system service", "0::/system.slice/orva.service\n", false},
      {"no systemd (a container)", "0::/\n", false},
      {"cgroup v1",
       "12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/"
       "app.slice/orva.service\n0::/\n",
       true},
      {"unreadable", "", false},
  };
  const std::vector<std::string> program = {"/bin/sh", "-c", "exit 0"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DetachedLaunch::inUserService(row.cgroup), row.inService);
    // The cgroup text and the path of systemd-run are handed in, so the rows do not depend on how
    // the test itself was started. The "--" keeps systemd-run from reading the program's options
    // as its own.
    const auto line = DetachedLaunch::commandLine(program, row.cgroup, "/usr/bin/systemd-run");
    if (row.inService) {
      EXPECT_THAT(line, testing::ElementsAre("/usr/bin/systemd-run", "--user", "--scope", "--quiet",
                                             "--collect", "--", "/bin/sh", "-c", "exit 0"));
    } else {
      EXPECT_EQ(line, program);
    }
    // Without systemd-run the program starts as it is.
    EXPECT_EQ(DetachedLaunch::commandLine(program, row.cgroup, std::nullopt), program);
  }
}

// A command name may itself hold parentheses and blanks, so the state is what follows the last
// closing one: "(a) Z (b) R" gives R, not Z. Text cut off before the state gives nothing.
TEST(ProcessLook, ReadsTheStateAfterTheCommandNameWhateverTheNameHolds) {
  EXPECT_EQ(ProcessLook::stateIn("4242 (orva-host) S 1 4242 4242 0 -1"), 'S');
  EXPECT_EQ(ProcessLook::stateIn("4242 (a) Z (b) R 1 4242"), 'R');
  EXPECT_EQ(ProcessLook::stateIn("4242 (with blank) Z 1 0"), 'Z');
  EXPECT_EQ(ProcessLook::stateIn("4242 (cut"), std::nullopt);
  EXPECT_EQ(ProcessLook::stateIn("4242 (x)"), std::nullopt);
  EXPECT_EQ(ProcessLook::stateIn(""), std::nullopt);
}

TEST(ProcessLook, AnEndedButUnreapedProcessIsNotAliveAndRunsNoProgram) {
  const pid_t child = ::fork();
  // _exit() skips the exit handlers and stream buffers copied from the test process, which would
  // otherwise run and be flushed a second time.
  if (child == 0) ::_exit(0);
  // The child stays a zombie until waitpid() below, so the state cannot be missed once reached.
  // The wait ends after about two seconds.
  for (int look = 0; look < 400 && ProcessLook::stateOf(child) != 'Z'; ++look) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(ProcessLook::stateOf(child), 'Z');
  EXPECT_EQ(::kill(child, 0), 0);  // what a plain look would take for a live process
  EXPECT_FALSE(ProcessLook::isAlive(child));
  EXPECT_EQ(ProcessLook::executableOf(child), std::nullopt);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(ProcessLook::isAlive(child));
}

TEST(ProcessLook, SeesThisProcessAndItsProgram) {
  const auto pids = ProcessLook::allPIDs();
  EXPECT_THAT(pids, testing::Contains(::getpid()));
  EXPECT_THAT(pids, testing::Each(testing::Gt(0)));
  EXPECT_TRUE(ProcessLook::isAlive(::getpid()));
  EXPECT_EQ(ProcessLook::executableOf(::getpid()), fs::read_symlink("/proc/self/exe"));
  // To kill(), 0 means the caller's own process group and would succeed, so a look built on it
  // alone would call process 0 alive.
  EXPECT_FALSE(ProcessLook::isAlive(0));
}

TEST(ProcessLook, AProgramDeletedSinceItStartedIsNoProgramOnDisk) {
  const test::TempDir scratch;
  const auto program = scratch / "orva-host";
  // A copy of its own, so that the program can be deleted while it runs.
  fs::copy_file("/bin/sleep", program);
  pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "orva-host", "30", nullptr);
    ::_exit(127);
  }
  // Until its exec the child still shows the test's own program, so the deletion has to wait for
  // the new path to appear.
  for (int look = 0; look < 400 && ProcessLook::executableOf(child) != program; ++look) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ProcessLook::executableOf(child), program);
  fs::remove(program);
  // Linux keeps a deleted program's file for as long as it runs, and marks the link in /proc as
  // deleted; such a path must not be given out as a program.
  EXPECT_EQ(ProcessLook::executableOf(child), std::nullopt);
  EXPECT_TRUE(ProcessLook::isAlive(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(PathSwap, ExchangesTwoFoldersInOneStep) {
  const test::TempDir scratch;
  fs::create_directories(scratch / "a");
  fs::create_directories(scratch / "b");
  std::ofstream(scratch / "a" / "which") << "a";
  std::ofstream(scratch / "b" / "which") << "b";
  PathSwap swap;
  // The result is an error code, so false means success.
  EXPECT_FALSE(swap.exchange(scratch / "a", scratch / "b"));
  EXPECT_EQ(readAll(scratch / "a" / "which"), "b");
  EXPECT_EQ(readAll(scratch / "b" / "which"), "a");
  // Both must exist.
  EXPECT_EQ(swap.exchange(scratch / "a", scratch / "missing"),
            std::errc::no_such_file_or_directory);
  EXPECT_FALSE(swap.move(scratch / "a", scratch / "c"));
  EXPECT_EQ(readAll(scratch / "c" / "which"), "b");
}

TEST(PathSwap, InjectedErrorsStandInForTheKernelsOnce) {
  const test::TempDir scratch;
  fs::create_directories(scratch / "a");
  fs::create_directories(scratch / "b");
  // `moves` is used up call by call, and an empty entry lets that call through: the first move is
  // real, the second fails with EIO, later ones are real again. The exchange fails once with EXDEV
  // although both folders exist.
  PathSwap swap({.exchange = EXDEV, .moves = {std::nullopt, EIO}});
  EXPECT_EQ(swap.exchange(scratch / "a", scratch / "b").value(), EXDEV);
  EXPECT_FALSE(swap.move(scratch / "a", scratch / "c"));  // the first move asks the kernel
  EXPECT_EQ(swap.move(scratch / "c", scratch / "d").value(), EIO);
  // The injected failure leaves the disk untouched, so the same move can succeed at the end.
  EXPECT_TRUE(fs::exists(scratch / "c"));
  EXPECT_FALSE(swap.exchange(scratch / "b", scratch / "c"));  // the injected ones are used up
  EXPECT_FALSE(swap.move(scratch / "c", scratch / "d"));
}

// Two moves leave a moment in which one name is missing, so they are taken only for errors that
// say an exchange is not possible here, such as EXDEV between file systems. An error like EIO or
// EACCES is passed over.
TEST(PathSwap, FallsBackToTwoMovesOnlyWhereNoExchangeCanWork) {
  for (const int number : {EXDEV, EINVAL, ENOTSUP, ENOSYS}) {
    EXPECT_TRUE(PathSwap::wantsTwoMoves({number, std::generic_category()})) << number;
  }
  for (const int number : {EIO, EACCES, ENOENT, EBUSY, EROFS, ENOSPC}) {
    EXPECT_FALSE(PathSwap::wantsTwoMoves({number, std::generic_category()})) << number;
  }
}

}  // namespace
}  // namespace orva
