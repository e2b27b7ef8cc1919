// The copies the name tidying asks to quit, as the instance records in a runtime folder of the
// test's own tell them, held by other processes of this test program, and the wait for them to go.
#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "app/rename_parts.h"
#include "install/app_renamer.h"
#include "instance_record_holder.h"
#include "platform/instance_record.h"
#include "platform/process/process_look.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

class NameTidyingRecords : public testing::Test {
 protected:
  void SetUp() override { fs::permissions(runtime.path(), fs::perms::owner_all); }

  // A process of this test program that runs from `bundle`, as far as the records can tell.
  std::unique_ptr<test::InstanceRecordHolder> runningFrom(const fs::path& bundle) {
    const auto folder = runtime / "com.ondrelo.quillbeamapp.host" / "instances";
    fs::create_directories(folder);
    fs::permissions(folder.parent_path(), fs::perms::owner_all);
    fs::permissions(folder, fs::perms::owner_all);
    const auto temporary = folder / "starting";
    auto holder = test::InstanceRecordHolder::start(temporary);
    const auto file = folder / std::to_string(holder->pid());
    fs::rename(temporary, file);
    std::ofstream(file) << InstanceRecord{holder->pid(),
                                          ProcessLook::startTicksOf(holder->pid()).value(), bundle}
                               .text();
    return holder;
  }

  test::TempDir runtime;
  // The holders run this test program, whose folder their records must name.
  fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
};

TEST_F(NameTidyingRecords, FindOnlyTheOtherCopiesOfTheGivenBundle) {
  const auto first = runningFrom(program);
  const auto second = runningFrom(program);

  EXPECT_THAT(AppRenamer::othersRunning(program, runtime.path(), ::getpid()),
              testing::UnorderedElementsAre(first->pid(), second->pid()));
  EXPECT_THAT(AppRenamer::othersRunning(program, runtime.path(), first->pid()),
              ElementsAre(second->pid()));
  EXPECT_THAT(AppRenamer::othersRunning(program.parent_path() / "QuillbeamAppHost", runtime.path(),
                                        ::getpid()),
              IsEmpty());
  EXPECT_THAT(AppRenamer::othersRunning(program, std::nullopt, ::getpid()), IsEmpty());
}

TEST_F(NameTidyingRecords, TheWaitCountsACopyThatEndedUnreapedAsGone) {
  const auto parts = RenameParts::thisMachine().quitting;
  const auto holder = runningFrom(program);
  EXPECT_THAT(CopyQuitting::waitGone({holder->pid()}, 0s, parts), ElementsAre(holder->pid()));

  // A zombie still answers kill(pid, 0); waiting for it in full would take the whole 10 s.
  holder->endUnreaped();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_THAT(CopyQuitting::waitGone({holder->pid()}, 10s, parts), IsEmpty());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_THAT(CopyQuitting::waitGone({}, 0s, parts), IsEmpty());
  EXPECT_THAT(CopyQuitting::waitGone({0, -1}, 0s, parts), IsEmpty());
}

}  // namespace
}  // namespace orva
