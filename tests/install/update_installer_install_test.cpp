// The installer on real folders: the copy, the check in the room, the swap and its two-move form,
// the failures that must leave the place as it was, the started marker, the room's removal, the
// watcher's start, and the relaunch helper as a shell runs it.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bundle_fixture.h"
#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/relaunch_helper.h"
#include "install/update_client.h"
#include "install/update_installer.h"
#include "platform/crypto/ed25519.h"
#include "platform/settings/settings.h"
#include "platform/tree_copy.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Failure = UpdateInstaller::InstallFailure;

// A fixed time passed in as "now", so the recorded install time can be compared with an exact
// number.
const Date kNow{std::chrono::seconds(1'800'000'000)};

// A signed bundle of `build` moved to `where`.
void placeBundle(const fs::path& where, const std::string& build, const Ed25519::KeyPair& key) {
  // The info is written before signing, because a later change would break the signature. The
  // bundle is then moved out of the fixture's folder, so it outlives the fixture. A bundle already
  // at `where` has to be removed first: rename does not replace a folder that has something in it.
  const test::BundleFixture fixture;
  fixture.writeInfo("com.ondrelo.quillbeamapp.host", build);
  fixture.sign(key);
  fs::create_directories(where.parent_path());
  std::error_code error;
  fs::rename(fixture.bundle(), where, error);
  // Onto another file system (the test's tmpfs) it is copied as it is.
  if (error) {
    // The -a keeps modes, times and symbolic links. A plain copy would follow the link in the
    // resources and change what the signature covers.
    ASSERT_EQ(UpdateClient::run("/bin/cp", {"-a", "--", fixture.bundle(), where}), 0);
  }
}

// Reads the build from the bundle on disk each time, which is how the tests tell the new copy (58)
// from the old one (57) after folders have changed places.
std::optional<std::string> buildAt(const fs::path& bundle) { return BundleInfo::of(bundle).build; }

// The rooms the installer left beside the place.
std::vector<fs::path> roomsIn(const fs::path& folder) {
  // Matches on the name's beginning alone, since the rest of a room's name differs from one
  // install to the next.
  std::vector<fs::path> rooms;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".orva-host-")) rooms.push_back(entry.path());
  }
  return rooms;
}

// A download of build 58, an installed build 57 and a started marker, all under one temporary home
// and signed with one key that the trust pins. It is a plain struct so that fixtures can inherit
// it and the table of refusals can make a new one for each row.
struct InstallScene {
  InstallScene() {
    placeBundle(download, "58", maker);
    placeBundle(place, "57", maker);
    fs::create_directories(marker.parent_path());
    std::ofstream(marker) << "57";
  }

  // The parts point at this scene's trust and settings, so the scene must outlive the install that
  // uses them. A default PathSwap scripts no errors; a test passes its own to make the exchange or
  // a particular move fail.
  UpdateInstaller::InstallParts parts(PathSwap swap = {}) {
    return {
        .trust = &trust,
        .swap = std::move(swap),
        .copy = TreeCopy::copy,
        .startedMarker = marker,
        .remember = &settings,
        .now = kNow,
    };
  }

  // The order of the members matters, as they are initialised from top to bottom: the paths are
  // built from `home`, and `trust` pins the public key of `maker`. All of them are ready before
  // the constructor body places the bundles. `home` is destroyed last.
  test::TempDir home;
  fs::path download = home / "state" / "Update" / "unpacked" / "orva-host";
  fs::path place = home / ".local" / "opt" / "orva-host";
  fs::path marker = home / "state" / "started";
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
  Settings settings{home / "settings.json"};
};

class UpdateInstall : public testing::Test, public InstallScene {};

TEST_F(UpdateInstall, SwapsTheCheckedCopyInAndKeepsTheOldOneInAPrivateRoom) {
  const auto result = UpdateInstaller::install(download, place, parts());
  ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<Failure>(result).description();
  const auto room = std::get<fs::path>(result);

  // The room lies beside the place and so on the same file system, which a rename needs. One
  // beside the download could be on another disk.
  EXPECT_EQ(room.parent_path(), place.parent_path());
  EXPECT_THAT(room.filename().string(), testing::StartsWith(".orva-host-"));
  EXPECT_EQ(fs::status(room).permissions(), fs::perms::owner_all);
  EXPECT_EQ(buildAt(place), "58");
  // The new copy had been put in the room under this name. The exchange trades the two folders, so
  // the old one ends up there under the same name.
  EXPECT_EQ(buildAt(room / "orva-host"), "57");
  // The copy kept the modes and the link the signature covers.
  EXPECT_EQ(trust.trustProblem(place, UpdateTrust::downloaded()), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(place / "resources" / "current.txt"));
  EXPECT_EQ(buildAt(download), "58");  // the download itself stays where it was

  EXPECT_FALSE(fs::exists(marker));  // only a copy started after the install confirms it
  // The settings carry the room's path over to a later start, which is what lets the old copy be
  // found and removed then.
  EXPECT_EQ(settings.string("update.oldCopy"), room.string());
  EXPECT_EQ(settings.string("update.from"), UpdateInstaller::currentTitle());
  EXPECT_DOUBLE_EQ(*settings.number("update.installedAt"), 1'800'000'000.0);
}

TEST_F(UpdateInstall, WithoutRememberingTouchesNeitherSettingsNorMarker) {
  auto quiet = parts();
  // A null `remember` also leaves the marker alone, although `startedMarker` is still set: the two
  // go together.
  quiet.remember = nullptr;
  ASSERT_TRUE(std::holds_alternative<fs::path>(UpdateInstaller::install(download, place, quiet)));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(settings.string("update.oldCopy"), std::nullopt);
}

// One way to make an install fail. `spoil` damages the scene first, then `parts` builds the
// arguments from it, and `description` is compared as a prefix because the trust messages go on
// with details.
struct RefusedCase {
  const char* name;
  std::function<void(InstallScene&)> spoil;
  std::function<UpdateInstaller::InstallParts(InstallScene&)> parts;
  Failure::Kind kind;
  std::string description;  // its start
};

TEST(UpdateInstallRefused, LeavesThePlaceAsItWasAndNoRoomBehind) {
  // The first two rows fail in the trust check, the third in the copy, and the rest in the swap.
  // EIO ends the install at the exchange, while EXDEV leads on to the two moves, whose results are
  // scripted in order.
  const std::vector<RefusedCase> rows = {
      {"signed by another key",
       [](InstallScene& s) {
         fs::remove_all(s.download);
         placeBundle(s.download, "58", Ed25519::generate());
       },
       [](InstallScene& s) { return s.parts(); }, Failure::Kind::notTrusted, "not trusted: "},
      {"changed since it was signed",
       [](InstallScene& s) { std::ofstream(s.download / "resources" / "strings.txt") << "x"; },
       [](InstallScene& s) { return s.parts(); }, Failure::Kind::notTrusted, "not trusted: "},
      {"the copy fails", [](InstallScene& s) { fs::remove_all(s.download); },
       [](InstallScene& s) { return s.parts(); }, Failure::Kind::copy, "unpack failed (1)"},
      {"another error of the exchange", [](InstallScene&) {},
       [](InstallScene& s) { return s.parts(PathSwap({.exchange = EIO, .moves = {}})); },
       Failure::Kind::swap, std::generic_category().message(EIO)},
      {"the first of two moves fails", [](InstallScene&) {},
       [](InstallScene& s) { return s.parts(PathSwap({.exchange = EXDEV, .moves = {EACCES}})); },
       Failure::Kind::swap, std::generic_category().message(EACCES)},
      {"the second of two moves fails", [](InstallScene&) {},
       [](InstallScene& s) {
         // nullopt lets a move go through. The old copy has thus left the place when the second
         // move fails with EACCES. The move that puts it back has no scripted error, so it
         // succeeds, and the place reads 57 again below.
         return s.parts(PathSwap({.exchange = EXDEV, .moves = {std::nullopt, EACCES}}));
       },
       Failure::Kind::swap, std::generic_category().message(EACCES)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new scene for each row, since a row may delete or alter the download.
    InstallScene scene;
    row.spoil(scene);
    const auto result = UpdateInstaller::install(scene.download, scene.place, row.parts(scene));
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    const auto& failure = std::get<Failure>(result);
    EXPECT_EQ(failure.kind, row.kind);
    EXPECT_THAT(failure.description(), testing::StartsWith(row.description));
    // A kept room is reported when the old copy could not be put back. In these rows it never left
    // or did return, so there is nothing to keep and the room must be gone.
    EXPECT_EQ(failure.keptRoom, std::nullopt);
    EXPECT_EQ(buildAt(scene.place), "57");
    // The build number alone would not show a half-moved bundle, so the signature is checked over
    // the copy that stayed.
    EXPECT_EQ(scene.trust.trustProblem(scene.place, UpdateTrust::developerID()), std::nullopt);
    EXPECT_THAT(roomsIn(scene.place.parent_path()), testing::IsEmpty());
    // Nothing may be recorded for a failed install, or a later start would look for an old copy
    // that does not exist.
    EXPECT_EQ(scene.settings.string("update.oldCopy"), std::nullopt);
  }
}

class UpdateInstallTwoMoves : public testing::TestWithParam<int>, public InstallScene {};

// Without an exchange the old copy is first moved from the place to "old.app" in the room, and
// then the new one from the room to the place. The name "orva-host" in the room is therefore free
// at the end, unlike after an exchange.
TEST_P(UpdateInstallTwoMoves, AFileSystemWithoutExchangeKeepsTheOldCopyAsOldApp) {
  const auto result = UpdateInstaller::install(
      download, place, parts(PathSwap({.exchange = GetParam(), .moves = {}})));
  ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<Failure>(result).description();
  const auto room = std::get<fs::path>(result);
  EXPECT_EQ(buildAt(place), "58");
  EXPECT_EQ(buildAt(room / "old.app"), "57");
  EXPECT_FALSE(fs::exists(room / "orva-host"));
}

// The error numbers that are taken to mean "no exchange here" and lead to the two moves. Another
// one, such as the EIO in the refusals above, ends the install at once.
INSTANTIATE_TEST_SUITE_P(ErrorNumbers, UpdateInstallTwoMoves,
                         testing::Values(EXDEV, EINVAL, ENOTSUP, ENOSYS));

TEST_F(UpdateInstall, WhenTheOldCopyCannotGoBackTheRoomWithItIsKept) {
  // Declared before the install so that it catches the message logged during it.
  const test::LogCapture log;
  // The script covers three moves: the old copy goes out (nullopt), the new one fails to come in
  // (EIO), and the old one fails to go back (EIO).
  const auto result = UpdateInstaller::install(
      download, place, parts(PathSwap({.exchange = EXDEV, .moves = {std::nullopt, EIO, EIO}})));
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  const auto& failure = std::get<Failure>(result);
  ASSERT_TRUE(failure.keptRoom.has_value());
  // The place is empty: the room holds the only copies, and the log says where.
  EXPECT_FALSE(fs::exists(place));
  // Both copies have to survive, so here the room must not be cleaned up as it is after other
  // failures. The failure hands its path to the caller.
  EXPECT_EQ(buildAt(*failure.keptRoom / "old.app"), "57");
  EXPECT_EQ(buildAt(*failure.keptRoom / "orva-host"), "58");
  EXPECT_TRUE(log.contains(LogCategory::update, LogLevel::fault,
                           "install: the old copy could not be put back; it is kept at " +
                               (*failure.keptRoom / "old.app").string()));
}

// Runs `body` on a thread that has a mount namespace of its own with a fresh tmpfs at `folder`:
// no other thread or process sees it, and it goes with the thread.
void onAPrivateTmpfs(const fs::path& folder, const std::function<void()>& body) {
  // unshare changes the calling thread alone, which is why this needs a thread of its own. Joining
  // it at once keeps the captured references valid. A failed ASSERT returns from the lambda, so
  // `body` does not run without its mount.
  std::thread([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // On many systems the mounts under "/" are shared, and a new namespace inherits that. Without
    // making them private first, the tmpfs would also appear outside the thread.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16m,mode=0755"), 0)
        << std::strerror(errno);
    body();
  }).join();
}

TEST_F(UpdateInstall, APlaceOnAnotherFileSystemThanTheDownloadIsSwappedOnItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs takes root";
  const auto disk = home / "disk";
  fs::create_directories(disk);
  onAPrivateTmpfs(disk, [&] {
    const auto tmpfsPlace = disk / "orva-host";
    placeBundle(tmpfsPlace, "57", maker);
    struct stat downloadStat {};
    struct stat placeStat {};
    ASSERT_EQ(::stat(download.c_str(), &downloadStat), 0);
    ASSERT_EQ(::stat(tmpfsPlace.c_str(), &placeStat), 0);
    // Makes sure of the premise: with equal device numbers the test would pass without having
    // tested anything across file systems.
    ASSERT_NE(downloadStat.st_dev, placeStat.st_dev);

    const auto result = UpdateInstaller::install(download, tmpfsPlace, parts());
    ASSERT_TRUE(std::holds_alternative<fs::path>(result))
        << std::get<Failure>(result).description();
    const auto room = std::get<fs::path>(result);
    EXPECT_EQ(buildAt(tmpfsPlace), "58");
    // The old copy is named "orva-host" and not "old.app", so the exchange itself worked. That is
    // possible because the room was made on the tmpfs beside the place and the download was copied
    // into it.
    EXPECT_EQ(buildAt(room / "orva-host"), "57");
    EXPECT_EQ(trust.trustProblem(tmpfsPlace, UpdateTrust::downloaded()), std::nullopt);
  });
  // Outside the thread's namespace the folder was never touched.
  EXPECT_TRUE(fs::is_empty(disk));
}

TEST(UpdateInstallerPreviousUpdate, IsToldForADayAndThenForgotten) {
  struct Row {
    const char* name;
    std::optional<std::string> from;
    double installedAt;
    bool told;
    bool keysKept;
  };
  // The same instant as kNow, as a plain number, so that a row can subtract seconds from it.
  const double now = 1'800'000'000;
  const std::vector<Row> rows = {
      {"86,400 s ago", "1.3 (56)", now - 86'400, true, true},
      {"86,401 s ago", "1.3 (56)", now - 86'401, false, false},
      {"just now", "1.3 (56)", now, true, true},
      // The replaced copy itself runs again: the watcher put it back.
      {"the same title", UpdateInstaller::currentTitle(), now - 10, false, false},
      {"nothing recorded", std::nullopt, now - 10, false, false},
  };
  // Exactly 86,400 s still counts as within the day, and one second more does not. A title equal
  // to the running one is dropped even after 10 s.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const test::TempDir home;
    Settings settings(home / "settings.json");
    if (row.from) settings.set("update.from", *row.from);
    settings.set("update.installedAt", row.installedAt);
    // The "state" folder is not created here, so writing the marker has to make its parent as
    // well.
    const auto marker = home / "state" / "started";

    const auto previous = UpdateInstaller::finishPreviousUpdate(settings, kNow, marker);

    EXPECT_EQ(previous.has_value(), row.told);
    if (previous) {
      EXPECT_EQ(previous->from, *row.from);
    }
    // With no recorded title there is nothing to tell and nothing is cleaned up: in the last row
    // `from` stays absent while `installedAt` remains. That is why the next line uses "or" with
    // the missing title.
    EXPECT_EQ(settings.string("update.from").has_value(), row.keysKept && row.from);
    EXPECT_EQ(settings.number("update.installedAt").has_value(), row.keysKept || !row.from);
    // Every start confirms with the running build (0 for this unbundled test program).
    std::ifstream in(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0");
  }
}

TEST(UpdateInstallerOldCopy, IsRemovedOnlyWhenTheRoomHoldsNothingButCopiesOfThisProgram) {
  constexpr const char* kLeft = "old copy left in place: not what the update made";
  const auto maker = Ed25519::generate();
  struct Row {
    const char* name;
    // Fills the room and returns the path of the bundle taken to be running. A path outside the
    // room leaves the decision to the room's contents.
    std::function<fs::path(const fs::path& room)> arrange;  // gives the running bundle
    bool removed;
  };
  const std::vector<Row> rows = {
      {"the replaced copy",
       [&](const fs::path& room) {
         placeBundle(room / "orva-host", "57", maker);
         return fs::path("/opt/elsewhere/orva-host");
       },
       true},
      {"old.app and new.app",
       [&](const fs::path& room) {
         // These are the names a room may hold besides "orva-host", and both copies may be there
         // at once.
         placeBundle(room / "old.app", "57", maker);
         placeBundle(room / "new.app", "58", maker);
         return fs::path("/opt/elsewhere/orva-host");
       },
       true},
      {"empty", [](const fs::path&) { return fs::path("/opt/elsewhere/orva-host"); }, true},
      {"an extra file",
       [&](const fs::path& room) {
         placeBundle(room / "orva-host", "57", maker);
         std::ofstream(room / "notes.txt") << "mine";
         return fs::path("/opt/elsewhere/orva-host");
       },
       false},
      {"a hidden extra file",
       [&](const fs::path& room) {
         placeBundle(room / "orva-host", "57", maker);
         // Listing that skipped dot files would take this room for one holding nothing but a copy
         // and delete the file with it.
         std::ofstream(room / ".hidden") << "mine";
         return fs::path("/opt/elsewhere/orva-host");
       },
       false},
      {"another program's folder",
       [&](const fs::path& room) {
         placeBundle(room / "orva-host", "57", maker);
         fs::create_directories(room / "other");
         // A folder is judged by the identifier in its info and not merely by being a folder: this
         // one names another program.
         std::ofstream(room / "other" / "Info.json") << R"({"CFBundleIdentifier": "com.example"})";
         return fs::path("/opt/elsewhere/orva-host");
       },
       false},
      {"a link to a copy",
       [&](const fs::path& room) {
         // The target is a real copy of this program, so its info would pass if the link were
         // followed. The link itself is not something the update made.
         placeBundle(room.parent_path() / "real", "57", maker);
         fs::create_directory_symlink(room.parent_path() / "real", room / "orva-host");
         return fs::path("/opt/elsewhere/orva-host");
       },
       false},
      {"the running copy inside",
       [&](const fs::path& room) {
         // The content would be fine to remove, as the first row shows. What forbids it is that
         // the running bundle lies inside the room.
         placeBundle(room / "orva-host", "57", maker);
         return room / "orva-host";
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const test::TempDir home;
    // Carries the prefix of a real room, so a row's outcome depends on the contents and not on the
    // name.
    const auto room = home / ".orva-host-abc123";
    fs::create_directories(room);
    const auto running = row.arrange(room);
    const test::LogCapture log;
    UpdateInstaller::removeOldCopy(room, running);
    // Removal is all or nothing: either the room is gone, or it stays and the notice says why.
    // Checking both also rules out a silent refusal.
    EXPECT_EQ(!fs::exists(room), row.removed);
    EXPECT_EQ(log.contains(LogCategory::update, LogLevel::notice, kLeft), !row.removed);
  }

  // A room that cannot be listed (here: not a folder at all) is left alone too.
  const test::TempDir home;
  std::ofstream(home / "not-a-folder") << "x";
  const test::LogCapture log;
  UpdateInstaller::removeOldCopy(home / "not-a-folder", std::nullopt);
  EXPECT_TRUE(fs::exists(home / "not-a-folder"));
  EXPECT_TRUE(log.contains(LogCategory::update, LogLevel::notice, kLeft));
}

// Waits up to `patience` for `file` to appear; its contents.
std::optional<std::string> waitForFile(const fs::path& file, std::chrono::milliseconds patience) {
  // Uses the steady clock, so a change of the system time cannot stretch or cut the wait. nullopt
  // means that the time ran out, which some tests expect.
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (fs::exists(file)) {
      std::this_thread::sleep_for(50ms);  // the writer finishes its line
      std::ifstream in(file);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// A bundle folder whose program writes where it was started from, its arguments and its session.
void makeReportingBundle(const fs::path& bundle, const fs::path& report) {
  // The script writes to a ".part" file and then renames it, so a reader that finds the report
  // does not see half a line. `read` is built into the shell, and `$$` is the shell's own pid, so
  // the stat line describes the started program. The report's path stands in single quotes and
  // must not contain one.
  fs::create_directories(bundle);
  std::ofstream(bundle / "orva-host")
      << "#!/bin/sh\n"
      << "read -r stat </proc/$$/stat\n"
      << "printf '%s|%s|%s\\n' \"$0\" \"$#\" \"$stat\" >'" << report.string() << ".part'\n"
      << "mv '" << report.string() << ".part' '" << report.string() << "'\n";
  fs::permissions(bundle / "orva-host", fs::perms(0755));
}

pid_t unreapedChild() {
  // The child leaves through _exit, so it does not run the test program's exit handlers or flush
  // its buffers a second time. The caller has to reap it with waitpid.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Let it end; it stays a zombie until this process reaps it.
  for (int look = 0; look < 200; ++look) {
    // Looks up to 200 times at 5 ms, about one second. The state letter follows the closing
    // parenthesis of the program's name, so ") Z " marks a zombie.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text;
    std::getline(stat, text);
    if (text.find(") Z ") != std::string::npos) break;
    std::this_thread::sleep_for(5ms);
  }
  return child;
}

TEST(RelaunchHelper, StartsTheCopyWhateverItsPathHoldsOnceTheProcessEnds) {
  const test::TempDir home;
  // Each name holds characters that a shell would split, expand or end a quote at if the path were
  // pasted into a command line.
  for (const char* name : {"with blank", "with \"quote'", "with $HOME and $(id)", "back\\slash"}) {
    SCOPED_TRACE(name);
    const auto bundle = home / name / "orva-host";
    // Keeps the awkward name out of the report's path, which the script quotes simply. The sixth
    // character differs in all four names (b, a double quote, $ and s), so every round has a
    // report of its own.
    const auto report = home / (std::string("report-") + std::to_string(name[5]));
    makeReportingBundle(bundle, report);
    // An ended but unreaped process counts as ended: the copy starts at once, not after 60 s.
    const pid_t zombie = unreapedChild();
    ASSERT_TRUE(std::holds_alternative<pid_t>(
        RelaunchHelper::start(RelaunchHelper::Retry::onceAfter2s, zombie, bundle)));
    const auto said = waitForFile(report, 10s);
    ::waitpid(zombie, nullptr, 0);
    ASSERT_TRUE(said.has_value());
    // The program must see its path unchanged as $0 and get no arguments, hence the "|0|".
    EXPECT_THAT(*said, testing::StartsWith((bundle / "orva-host").string() + "|0|"));
    EXPECT_FALSE(fs::exists(home / "id"));
  }
}

TEST(RelaunchHelper, WaitsWhileTheProcessRunsAndStartsTheCopyInASessionOfItsOwn) {
  const test::TempDir home;
  const auto bundle = home / "orva-host";
  const auto report = home / "report";
  makeReportingBundle(bundle, report);
  // This child stays alive until it is killed below, so the helper has a process that really runs
  // to wait for.
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_TRUE(std::holds_alternative<pid_t>(
      RelaunchHelper::start(RelaunchHelper::Retry::none, running, bundle)));
  // One second without a report shows that the helper is waiting. The report that comes after the
  // kill shows that it was not simply broken.
  EXPECT_EQ(waitForFile(report, 1s), std::nullopt);
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  const auto said = waitForFile(report, 10s);
  ASSERT_TRUE(said.has_value());
  // "pid (comm) state ppid pgrp session": the copy leads a session of its own.
  std::istringstream stat(said->substr(said->rfind('|') + 1));
  // The stat line is cut after the last "|", and its fields are split at blanks. That works
  // because the program's name, "(orva-host)", has no blank in it.
  std::string pid, comm, state, parent, group, session;
  stat >> pid >> comm >> state >> parent >> group >> session;
  // A session's id is the pid of the process that leads it, so equal numbers mean that the copy
  // leads its own.
  EXPECT_EQ(session, pid);
}

TEST(RelaunchHelper, TheInstallersFormTriesOnceMoreTwoSecondsLater) {
  // The place is briefly empty (a put-back moves folders): only the installer's form waits and
  // tries again.
  const test::TempDir home;
  for (const auto retry : {RelaunchHelper::Retry::none, RelaunchHelper::Retry::onceAfter2s}) {
    const bool retries = retry == RelaunchHelper::Retry::onceAfter2s;
    SCOPED_TRACE(retries ? "retries" : "once");
    const auto bundle = home / (retries ? "retries" : "once") / "orva-host";
    const auto report = home / (retries ? "report-retries" : "report-once");
    // The folder exists but has no program in it yet, so the first attempt to start it fails.
    fs::create_directories(bundle);
    const pid_t zombie = unreapedChild();
    const auto started = RelaunchHelper::start(retry, zombie, bundle);
    ASSERT_TRUE(std::holds_alternative<pid_t>(started));
    // The zombie counts as ended, so the first attempt comes at once and is over by now. The
    // program then appears about 1.3 s before the second attempt at 2 s, and the 5 s wait below
    // covers that attempt.
    std::this_thread::sleep_for(700ms);
    makeReportingBundle(bundle, report);
    EXPECT_EQ(waitForFile(report, 5s).has_value(), retries);
    ::waitpid(zombie, nullptr, 0);
    ::waitpid(std::get<pid_t>(started), nullptr, 0);
  }
}

TEST(UpdateInstallerWatcher, StartsFromTheReplacedCopyUnderEitherName) {
  const test::TempDir home;
  const auto place = home / "opt" / "orva-host";
  // An exchange leaves the old copy as "orva-host" and the two moves leave it as "old.app", so the
  // watcher has to be found under both.
  for (const std::string replacedName : {"orva-host", "old.app"}) {
    SCOPED_TRACE(replacedName);
    const auto room = home / (".orva-host-" + replacedName);
    const auto report = home / ("watcher-" + replacedName);
    // The bundle is made in the room and not at `place`, so a report can come only from the
    // replaced copy.
    makeReportingBundle(room / replacedName, report);
    const test::LogCapture log;
    const auto watcher = UpdateInstaller::startWatcher(place, room, 58, "orva-host");
    ASSERT_TRUE(watcher.has_value());
    const auto said = waitForFile(report, 10s);
    ::waitpid(*watcher, nullptr, 0);
    ASSERT_TRUE(said.has_value());
    // The replaced copy's program, with the mode argument and four values.
    EXPECT_THAT(*said, testing::StartsWith((room / replacedName / "orva-host").string() + "|5|"));
    EXPECT_TRUE(
        log.contains(LogCategory::update, LogLevel::notice,
                     "update watcher started (pid " + std::to_string(*watcher) + ") for build 58"));
  }

  // A new capture, so that the list compared at the end holds the messages of the two calls below
  // and none from the loop.
  const test::LogCapture log;
  EXPECT_EQ(UpdateInstaller::startWatcher(place, home / "empty-room", 58, "orva-host"),
            std::nullopt);
  // This room exists and still holds "old.app" from the loop. With no program name there is
  // nothing to start in it, and the answer is the same as for a missing room.
  EXPECT_EQ(UpdateInstaller::startWatcher(place, home / ".orva-host-old.app", 58, std::nullopt),
            std::nullopt);
  EXPECT_EQ(
      log.messages(LogCategory::update),
      std::vector<std::string>(
          2, "update watcher not started: the replaced copy is not where the install left it"));
}

}  // namespace
}  // namespace orva
