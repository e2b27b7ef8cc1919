// The records of running copies in a runtime folder of the test's own, held by other processes of
// this test program: which count as running, which are removed, and what a copy's own record is.
#include "platform/instance_record_folder.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "instance_record_holder.h"
#include "platform/process/process_look.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InstanceRecordHolder;

// This test program's folder: the bundle a holder's record must name to pass the executable check.
fs::path programFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

class InstanceRecords : public testing::Test {
 protected:
  void SetUp() override { fs::permissions(runtime.path(), fs::perms::owner_all); }

  InstanceRecordFolder openFolder(std::chrono::milliseconds patience = 0ms) {
    auto opened = InstanceRecordFolder::open(runtime.path(), patience);
    if (auto* failure = std::get_if<InstanceRecordFolder::Failure>(&opened)) {
      throw std::runtime_error(std::string(InstanceRecordFolder::describe(*failure)));
    }
    return std::move(std::get<InstanceRecordFolder>(opened));
  }

  fs::path folder() const { return runtime / "com.ondrelo.quillbeamapp.host" / "instances"; }
  fs::path recordOf(pid_t pid) const { return folder() / std::to_string(pid); }

  // A holder whose record says `record` with the holder's own pid and start time, or `edit`ed.
  std::unique_ptr<InstanceRecordHolder> holder(
      const fs::path& bundle, const std::function<void(InstanceRecord&)>& edit = {}) {
    fs::create_directories(folder());
    // The holder's file gets its name once the pid is known.
    const auto temporary = folder() / ("holder-" + std::to_string(holders++));
    auto started = InstanceRecordHolder::start(temporary);
    fs::rename(temporary, recordOf(started->pid()));
    InstanceRecord record{started->pid(), ProcessLook::startTicksOf(started->pid()).value(),
                          bundle};
    if (edit) edit(record);
    std::ofstream(recordOf(started->pid())) << record.text();
    return started;
  }

  test::TempDir runtime;
  int holders = 0;
};

TEST_F(InstanceRecords, ACopysOwnRecordIsPrivateLockedAndNeverInherited) {
  auto records = openFolder();
  const InstanceRecord own{::getpid(), ProcessLook::startTicksOf(::getpid()).value(),
                           "/opt/orva-host"};
  auto entry = records.enter(own);
  ASSERT_TRUE(entry);

  EXPECT_EQ(entry->file(), recordOf(::getpid()));
  EXPECT_EQ(modeOf(runtime / "com.ondrelo.quillbeamapp.host"), fs::perms(0700));
  EXPECT_EQ(modeOf(folder()), fs::perms(0700));
  EXPECT_EQ(modeOf(entry->file()), fs::perms(0600));
  {
    std::ifstream in(entry->file());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), own.text());
  }

  // Another open file of the record cannot take its lock, and the descriptor that holds it is
  // closed when this process starts another program.
  const int other = ::open(entry->file().c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  int holding = -1;
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = fs::read_symlink(link.path(), error);
    const int descriptor = std::stoi(link.path().filename().string());
    if (!error && target == entry->file() && descriptor != other) holding = descriptor;
  }
  ASSERT_GE(holding, 0);
  EXPECT_TRUE(::fcntl(holding, F_GETFD) & FD_CLOEXEC);

  entry->remove();
  EXPECT_FALSE(fs::exists(recordOf(::getpid())));
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(InstanceRecords, ACopyEntersOverARecordItsIdLeftBehind) {
  fs::create_directories(folder());
  std::ofstream(recordOf(::getpid())) << "pid 1\nstart 1\nbundle /somewhere/else/entirely\n";
  auto records = openFolder();
  const InstanceRecord own{::getpid(), 5, "/opt/orva-host"};
  const auto entry = records.enter(own);
  ASSERT_TRUE(entry);
  std::ifstream in(entry->file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), own.text());
}

TEST_F(InstanceRecords, RunningAreTheLockedRecordsOfProcessesThatRunFromTheirBundle) {
  const auto running = holder(programFolder());
  const auto otherProgram = holder("/opt/orva-host");
  const auto wrongStart = holder(programFolder(), [](auto& record) { record.startTicks += 1; });
  const auto wrongPid = holder(programFolder(), [](auto& record) { record.pid = ::getpid(); });
  const auto unreadable = holder(programFolder());
  std::ofstream(recordOf(unreadable->pid()), std::ios::trunc) << "not a record";
  auto records = openFolder();
  const auto own = records.enter({::getpid(), 1, programFolder()});

  const auto found = records.running(::getpid());

  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, running->pid());
  EXPECT_EQ(found[0].bundle, programFolder());
  // Skipped records of live processes stay for them.
  for (const auto* kept : {&otherProgram, &wrongStart, &wrongPid, &unreadable}) {
    EXPECT_TRUE(fs::exists(recordOf((*kept)->pid())));
  }
}

TEST_F(InstanceRecords, ARecordWhoseProcessEndedIsRemovedEvenWhileItIsAnUnreapedZombie) {
  const auto zombie = holder(programFolder());
  const auto alive = holder(programFolder());
  zombie->endUnreaped();
  // Written by hand, never locked: as a copy that crashed between writing and locking leaves it.
  std::ofstream(folder() / "999999") << "pid 999999\nstart 5\nbundle /opt/orva-host\n";
  auto records = openFolder();

  const auto found = records.running(::getpid());

  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, alive->pid());
  EXPECT_FALSE(fs::exists(recordOf(zombie->pid())));
  EXPECT_FALSE(fs::exists(folder() / "999999"));
  EXPECT_TRUE(fs::exists(recordOf(alive->pid())));
}

TEST_F(InstanceRecords, CopiesEnterOneAtATime) {
  {
    auto first = openFolder();
    auto second = InstanceRecordFolder::open(runtime.path(), 50ms);
    ASSERT_TRUE(std::holds_alternative<InstanceRecordFolder::Failure>(second));
    EXPECT_EQ(std::get<InstanceRecordFolder::Failure>(second), InstanceRecordFolder::Failure::busy);
  }
  EXPECT_TRUE(std::holds_alternative<InstanceRecordFolder>(
      InstanceRecordFolder::open(runtime.path(), 0ms)));
}

struct RuntimeCase {
  const char* name;
  // Makes the runtime folder under the test's folder; none for an unset variable.
  std::function<std::optional<fs::path>(const fs::path&)> make;
  InstanceRecordFolder::Failure failure;
  friend void PrintTo(const RuntimeCase& c, std::ostream* out) { *out << c.name; }
};

class UnusableRuntimeFolder : public testing::TestWithParam<RuntimeCase> {};

TEST_P(UnusableRuntimeFolder, KeepsTheRecordsOut) {
  const test::TempDir scratch;
  const auto runtime = GetParam().make(scratch.path());
  const auto opened = InstanceRecordFolder::open(runtime, 0ms);
  ASSERT_TRUE(std::holds_alternative<InstanceRecordFolder::Failure>(opened));
  EXPECT_EQ(std::get<InstanceRecordFolder::Failure>(opened), GetParam().failure);
  if (runtime) {
    EXPECT_FALSE(fs::exists(*runtime / "com.ondrelo.quillbeamapp.host"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnusableRuntimeFolder,
    testing::Values(
        RuntimeCase{"Unset", [](const fs::path&) { return std::optional<fs::path>(); },
                    InstanceRecordFolder::Failure::noRuntimeFolder},
        RuntimeCase{"Relative", [](const fs::path&) { return std::optional<fs::path>("run/u"); },
                    InstanceRecordFolder::Failure::noRuntimeFolder},
        RuntimeCase{"Missing",
                    [](const fs::path& scratch) { return std::optional(scratch / "gone"); },
                    InstanceRecordFolder::Failure::noRuntimeFolder},
        RuntimeCase{"AFile",
                    [](const fs::path& scratch) {
                      std::ofstream(scratch / "file") << "x";
                      return std::optional(scratch / "file");
                    },
                    InstanceRecordFolder::Failure::noRuntimeFolder},
        RuntimeCase{"OthersMayWrite",
                    [](const fs::path& scratch) {
                      fs::create_directory(scratch / "open");
                      fs::permissions(scratch / "open", fs::perms(0777));
                      return std::optional(scratch / "open");
                    },
                    InstanceRecordFolder::Failure::notPrivate},
        RuntimeCase{"GroupMayEnter",
                    [](const fs::path& scratch) {
                      fs::create_directory(scratch / "shared");
                      fs::permissions(scratch / "shared", fs::perms(0750));
                      return std::optional(scratch / "shared");
                    },
                    InstanceRecordFolder::Failure::notPrivate},
        RuntimeCase{"AnotherUsers",
                    [](const fs::path& scratch) {
                      fs::create_directory(scratch / "theirs");
                      fs::permissions(scratch / "theirs", fs::perms(0700));
                      // Only root may give a folder away; elsewhere the row shows a shared one.
                      if (::chown((scratch / "theirs").c_str(), ::geteuid() + 1, ::getegid()) !=
                          0) {
                        fs::permissions(scratch / "theirs", fs::perms(0777));
                      }
                      return std::optional(scratch / "theirs");
                    },
                    InstanceRecordFolder::Failure::notPrivate}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
