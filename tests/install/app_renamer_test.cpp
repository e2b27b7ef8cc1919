// Name tidying on real folders in a temporary ~/.local/opt with copies signed by a key the test
// pins, the Trash and the move record; the other copies' processes, the relaunch helper and the
// time the quitting copies take are the test's own, so the 10 s and 2 s waits run in virtual time.
#include "install/app_renamer.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "bundle_fixture.h"
#include "install/bundle_info.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/update_client.h"
#include "platform/crypto/ed25519.h"
#include "platform/process/exclusive_rename.h"
#include "platform/settings/settings.h"
#include "platform/trash.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = AppRenamer::Outcome;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Picks the seal placeCopy gives a copy: release signs it with the key the test pins, selfBuilt
// writes the manifest alone, without a signature.
enum class RenameKind { release, selfBuilt };

// How a copy running from the other name answers the signals it gets.
enum class Answers { quitsOnTerm, ignoresTerm, survivesKill };

// Public: the tables below arrange their situations through it.
class NameTidying : public testing::Test {
 public:
  // A copy of the program of `build` at `where`, signed as `kind`.
  void placeCopy(const fs::path& where, const std::string& build,
                 RenameKind kind = RenameKind::release) {
    const test::BundleFixture fixture;
    fixture.writeInfo("com.ondrelo.quillbeamapp.host", build);
    if (kind == RenameKind::release) {
      fixture.sign(maker);
    } else {
      // An ASSERT in a helper leaves only the helper, so a test goes on after a failure here and
      // has to notice a missing copy by its own checks.
      ASSERT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
    }
    // cp does not create missing parent folders. The place itself must not exist yet: cp would
    // then put the bundle inside that folder rather than at its name.
    fs::create_directories(where.parent_path());
    ASSERT_EQ(UpdateClient::run("/bin/cp", {"-a", "--", fixture.bundle(), where}), 0);
  }

  // A process that runs from `bundle`.
  void runFrom(const fs::path& bundle, pid_t pid, Answers answers = Answers::quitsOnTerm) {
    // The pid stays listed under its bundle even after the process ends; whether it still runs is
    // told by the alive set alone.
    running[bundle].push_back(pid);
    alive.insert(pid);
    answersOf[pid] = answers;
  }

  // Wires the tidying to this fixture. Copying, renaming and trashing touch real folders unless a
  // fault is set; the rest only records the call or answers from a field. The functions hold a
  // pointer to the fixture and read its fields when called, so a test sets them before tidy.
  AppRenamer::Parts parts(const fs::path& bundle) {
    return {
        .bundle = bundle,
        .home = home.path(),
        .trust = &trust,
        .developerID =
            [this] {
              // Counted because answering takes hashing the whole bundle: tests check that it is
              // asked only when a sibling makes the level matter.
              ++levelAsked;
              return true;
            },
        .loginItemStarts = [this](const fs::path& at) { return loginItemAt == at; },
        .pointLoginItemAt = [this](const fs::path& at) { loginItemPointedAt.push_back(at); },
        .registerApp = [this](const fs::path& at) { registered.push_back(at); },
        .confirmStarted = [this] { ++confirmed; },
        .openAfterExit =
            [this](const fs::path& at) {
              opened.push_back(at);
              return helperStarts;
            },
        .trash =
            [this](const fs::path& item) {
              // The fault returns before Trash::put, so the item stays where it was, as after a
              // real failure.
              if (trashFault) return std::error_code(*trashFault, std::generic_category());
              const auto put = Trash::put(item, trash);
              if (const auto* failed = std::get_if<std::error_code>(&put)) return *failed;
              return std::error_code();
            },
        .renameExclusive =
            [this](const fs::path& from, const fs::path& to) {
              // Each rename uses up one entry of the queue. With {nullopt, EBUSY} the first rename
              // is done and the second fails; once the queue is empty, renames are real.
              std::optional<int> fault;
              if (!renameFaults.empty()) {
                fault = renameFaults.front();
                renameFaults.pop_front();
              }
              if (fault) return std::error_code(*fault, std::generic_category());
              return renameExclusive(from, to);
            },
        .othersRunning =
            [this](const fs::path& at) {
              std::vector<pid_t> pids;
              for (const auto pid : running[at]) {
                // Drops the pids a signal has ended, so asking again after a signal shows what is
                // left.
                if (alive.contains(pid)) pids.push_back(pid);
              }
              return pids;
            },
        .quitting =
            {
                .signal =
                    [this](pid_t pid, StopSignal stop) {
                      deliver(pid, stop == StopSignal::terminate ? SIGTERM : SIGKILL);
                    },
                .isAlive = [this](pid_t pid) { return alive.contains(pid); },
                .now = [this] { return clock; },
                .wait = [this](std::chrono::milliseconds slice) { clock += slice; },
            },
    };
  }

  // Records the signal before acting on it, with the virtual time since the clock's start, then
  // ends the process if its answers allow. ignoresTerm goes at SIGKILL; survivesKill stays alive
  // after both signals.
  void deliver(pid_t pid, int number) {
    signals.push_back({pid, number, clock - std::chrono::steady_clock::time_point()});
    const auto answers = answersOf[pid];
    if (number == SIGTERM && answers == Answers::quitsOnTerm) alive.erase(pid);
    if (number == SIGKILL && answers != Answers::survivesKill) alive.erase(pid);
  }

  Outcome tidy(const fs::path& bundle) { return AppRenamer::tidy(settings, parts(bundle)); }

  // Gives nothing when no build can be read there, so a comparison with "30" also shows that a
  // bundle lies at that place.
  std::optional<std::string> buildAt(const fs::path& bundle) const {
    return BundleInfo::of(bundle).build;
  }
  // Looks in the "files" folder, where a freedesktop Trash keeps the items themselves; the item is
  // expected under its former folder name.
  std::optional<std::string> trashed(const std::string& name) const {
    return BundleInfo::of(trash / "files" / name).build;
  }
  // Matches any part of a message at any level; tests that care about the level use log.contains
  // instead.
  bool logs(const std::string& line) const {
    for (const auto& message : log.messages(LogCategory::install)) {
      if (message.find(line) != std::string::npos) return true;
    }
    return false;
  }
  std::string logText() const {
    std::string text;
    for (const auto& message : log.messages(LogCategory::install)) text += message + "\n";
    return text;
  }

  // Compared as a whole, so one expectation covers the receiver, the signal and its moment.
  struct Signal {
    pid_t pid;
    int number;
    std::chrono::steady_clock::duration at;
    friend bool operator==(const Signal&, const Signal&) = default;
  };

  // Declared first because the paths and the settings below are built from it: members are
  // initialised in the order of their declaration and destroyed in reverse.
  test::TempDir home;
  fs::path opt = home / ".local" / "opt";
  fs::path current = opt / "orva-host";
  fs::path old = opt / "QuillbeamAppHost";
  fs::path trash = home / ".local" / "share" / "Trash";
  // A new pair for each test. It must stand before trust, whose initialiser reads the public key.
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
  Settings settings{home / "config" / "settings.json"};
  test::LogCapture log;

  // The copy the login item starts, if any.
  std::optional<fs::path> loginItemAt;
  // What openAfterExit reports: false plays a helper that could not be started, so nothing would
  // open the copy after this one ends.
  bool helperStarts = true;
  // The error numbers the next renames fail with; none: the rename is done.
  std::deque<std::optional<int>> renameFaults;
  std::optional<int> trashFault;
  // Which processes were started from which bundle path; othersRunning filters this by alive.
  std::map<fs::path, std::vector<pid_t>> running;
  std::set<pid_t> alive;
  std::map<pid_t, Answers> answersOf;
  // Starts at the zero time point, so the time since the epoch is exactly the time spent waiting.
  std::chrono::steady_clock::time_point clock{};
  std::vector<Signal> signals;
  std::vector<fs::path> opened;
  std::vector<fs::path> registered;
  std::vector<fs::path> loginItemPointedAt;
  int confirmed = 0;
  int levelAsked = 0;
};

// The plain path: no sibling lies at the current name, so the folder is renamed, the record
// written and the helper asked to open the new path.
TEST_F(NameTidying, AnOldNamedCopyAloneTakesTheCurrentNameAndRestartsFromIt) {
  placeCopy(old, "30");
  // Makes the login item start the copy that moves, which is why the record below holds
  // loginItemOn as true.
  loginItemAt = old;

  EXPECT_EQ(tidy(old), Outcome::renamed);

  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(buildAt(current), "30");
  // Nothing lay at the current name: this copy's bundle was not hashed for its level.
  EXPECT_EQ(levelAsked, 0);
  EXPECT_EQ(confirmed, 1);
  EXPECT_THAT(opened, ElementsAre(current));
  // The desktop's menu entry and the login item name the copy at its new name.
  EXPECT_THAT(registered, ElementsAre(current));
  EXPECT_THAT(loginItemPointedAt, ElementsAre(current));
  // The record that the restarted copy clears.
  EXPECT_EQ(settings.string("install.movedFrom"), old.string());
  EXPECT_EQ(settings.string("install.movedTo"), current.string());
  EXPECT_EQ(settings.boolean("install.loginItemOn"), true);
  EXPECT_TRUE(
      logs("renamed " + old.string() + " to " + current.string() + ": restarting from there"))
      << logText();
}

TEST_F(NameTidying, AFailedRenameStartsUnderTheOldName) {
  placeCopy(old, "30");
  // The only rename tried fails as on a read-only file system, before anything has moved.
  renameFaults = {EROFS};

  EXPECT_EQ(tidy(old), Outcome::runsOn);

  EXPECT_EQ(buildAt(old), "30");
  EXPECT_FALSE(fs::exists(current));
  EXPECT_THAT(opened, IsEmpty());
  // A record left behind would block later tidying: a start that finds one takes it for an
  // unfinished move and touches nothing.
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
  EXPECT_TRUE(logs("not renamed to " + current.string() + ": Read-only file system")) << logText();
}

// Both renames are real here: the first gives the current name, and after the helper fails the
// second puts the folder back. The end state looks untouched, and neither half of the record may
// remain.
TEST_F(NameTidying, ARenameIsUndoneWhenNothingCanRestartTheCopy) {
  placeCopy(old, "30");
  helperStarts = false;

  EXPECT_EQ(tidy(old), Outcome::runsOn);

  EXPECT_EQ(buildAt(old), "30");
  EXPECT_FALSE(fs::exists(current));
  // The menu entry is not pointed at a name the copy has lost again.
  EXPECT_THAT(registered, IsEmpty());
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
  EXPECT_EQ(settings.value("install.movedTo"), std::nullopt);
}

TEST_F(NameTidying, ARenameThatCannotBeUndoneLeavesTheCopyAtItsNewName) {
  placeCopy(old, "30");
  helperStarts = false;
  // The rename to the current name is done, then the one back fails with EBUSY, which leaves the
  // folder at its new name.
  renameFaults = {std::nullopt, EBUSY};

  EXPECT_EQ(tidy(old), Outcome::runsOn);

  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(buildAt(current), "30");
  // The move counts as not made although the folder moved, so no record waits for a restart that
  // nothing will bring about.
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
  EXPECT_TRUE(log.contains(LogCategory::install, LogLevel::error,
                           "renamed copy could not be put back: Device or resource busy; "
                           "restarting needs a launch"))
      << logText();
}

TEST_F(NameTidying, AnOldNamedCopyThatAnotherProcessRunsFromKeepsItsName) {
  placeCopy(old, "30");
  // A second process from the same folder as the running copy. Renaming would pull the folder from
  // under it, so the tidying stops without signalling it.
  runFrom(old, 77);

  EXPECT_EQ(tidy(old), Outcome::runsOn);

  EXPECT_EQ(buildAt(old), "30");
  EXPECT_THAT(signals, IsEmpty());
  EXPECT_TRUE(logs("not renamed: another process runs from " + old.string())) << logText();
}

// The running copy gives way to the copy under the current name: a newer build, or the same one.
class NameTidyingHandOver
    : public NameTidying,
      public testing::WithParamInterface<std::pair<const char*, const char*>> {};

// The other copy is opened before this one goes to the Trash; the sibling itself is neither moved
// nor replaced.
TEST_P(NameTidyingHandOver, TheOldNamedCopyHandsOverAndGoesToTheTrash) {
  const auto [thisBuild, siblingBuild] = GetParam();
  placeCopy(old, thisBuild);
  placeCopy(current, siblingBuild);
  loginItemAt = old;

  EXPECT_EQ(tidy(old), Outcome::handedOver);

  EXPECT_EQ(confirmed, 1);
  // With a sibling present the level of this copy is needed to compare the signing kinds, and it
  // is asked once, not once for each comparison.
  EXPECT_EQ(levelAsked, 1);
  EXPECT_THAT(opened, ElementsAre(current));
  EXPECT_FALSE(fs::exists(old));
  // The copy is found in the Trash under its old name and with its own build, so it was this copy
  // that went and not the sibling.
  EXPECT_EQ(trashed("QuillbeamAppHost"), thisBuild);
  EXPECT_EQ(buildAt(current), siblingBuild);
  EXPECT_EQ(settings.string("install.movedFrom"), old.string());
  EXPECT_EQ(settings.string("install.movedTo"), current.string());
  EXPECT_EQ(settings.boolean("install.loginItemOn"), true);
  EXPECT_TRUE(logs(current.string() + " holds orva(build: " + siblingBuild +
                   ", seal: sameKind) next to this copy → keepOther"))
      << logText();
  EXPECT_TRUE(logs("handed over to " + current.string())) << logText();
}

// A sibling that is newer and one that is equal: at 30 beside 30 the name decides, and the copy
// under the current name stays.
INSTANTIATE_TEST_SUITE_P(Builds, NameTidyingHandOver,
                         testing::Values(std::pair("30", "31"), std::pair("30", "30")),
                         [](const auto& info) {
                           return std::string(info.param.first) + "Beside" + info.param.second;
                         });

TEST_F(NameTidying, AHandOverEndsThisCopyEvenWhenItCannotGoToTheTrash) {
  placeCopy(old, "30");
  placeCopy(current, "31");
  // The Trash fails only after the helper has been asked to open the other copy, too late to take
  // the hand-over back.
  trashFault = EIO;

  EXPECT_EQ(tidy(old), Outcome::handedOver);

  EXPECT_EQ(buildAt(old), "30");
  // The record stays although the old folder does too, so the copy that was opened still learns of
  // the move.
  EXPECT_EQ(settings.string("install.movedTo"), current.string());
  EXPECT_TRUE(log.contains(LogCategory::install, LogLevel::error,
                           "this copy left at its place: Input/output error"))
      << logText();
}

TEST_F(NameTidying, NothingIsHandedOverWhenTheOtherCopyCannotBeStarted) {
  placeCopy(old, "30");
  placeCopy(current, "31");
  helperStarts = false;

  EXPECT_EQ(tidy(old), Outcome::runsOn);

  EXPECT_EQ(buildAt(old), "30");
  // The Trash was not even created: whether the other copy can be started is settled before this
  // one is given up.
  EXPECT_FALSE(fs::exists(trash / "files"));
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
  EXPECT_TRUE(logs("not handed over to " + current.string() + ": running from here")) << logText();
}

// One way for the copy under the current name to answer, with the signals it must get and the
// virtual time of the last one.
struct RetireCase {
  const char* name;
  Answers answers;
  std::vector<int> signalsSent;
  std::chrono::seconds lastSignalAt;
  Outcome outcome;
};

class NameTidyingRetire : public NameTidying, public testing::WithParamInterface<RetireCase> {};

// The running copy is the newer one, 31 beside 30, so the sibling has to go first: it is told to
// quit, put in the Trash, and only then is its name free for the rename.
TEST_P(NameTidyingRetire, TheCurrentNamedCopyIsQuitAndTrashedBeforeTheRename) {
  const auto& row = GetParam();
  placeCopy(old, "31");
  placeCopy(current, "30");
  runFrom(current, 4242, row.answers);

  EXPECT_EQ(tidy(old), row.outcome);

  std::vector<int> sent;
  for (const auto& signal : signals) {
    // Only the sibling's process may be signalled.
    EXPECT_EQ(signal.pid, 4242);
    sent.push_back(signal.number);
  }
  EXPECT_EQ(sent, row.signalsSent);
  // The next check reads the last signal, which would be undefined on an empty list.
  ASSERT_FALSE(signals.empty());
  EXPECT_EQ(signals.back().at, row.lastSignalAt);
  if (row.outcome == Outcome::renamed) {
    EXPECT_EQ(trashed("orva-host"), "30");
    EXPECT_EQ(buildAt(current), "31");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(logs("put " + current.string() + " in the Trash")) << logText();
  } else {
    // Both stay as they were, after 10 s and 2 s more of waiting.
    EXPECT_EQ(buildAt(old), "31");
    EXPECT_EQ(buildAt(current), "30");
    EXPECT_EQ(clock - std::chrono::steady_clock::time_point(), 12s);
    EXPECT_TRUE(logs("the copy at " + current.string() + " did not quit: both stay")) << logText();
  }
}

// SIGTERM goes out at 0 s. A copy still alive 10 s later gets SIGKILL; if it survives that for
// another 2 s, the clock stands at 12 s and both copies stay.
INSTANTIATE_TEST_SUITE_P(
    Answers, NameTidyingRetire,
    testing::Values(
        RetireCase{"QuitsOnTerm", Answers::quitsOnTerm, {SIGTERM}, 0s, Outcome::renamed},
        RetireCase{"IgnoresTerm", Answers::ignoresTerm, {SIGTERM, SIGKILL}, 10s, Outcome::renamed},
        RetireCase{
            "SurvivesKill", Answers::survivesKill, {SIGTERM, SIGKILL}, 10s, Outcome::runsOn}),
    [](const auto& info) { return info.param.name; });

// Which copy the login item starts before the tidying, and whether it is pointed at the copy that
// stays.
struct LoginItemCase {
  const char* name;
  std::optional<fs::path> startsCopy;  // relative to the applications folder
  bool pointedAtTheCopyThatStays;
};

class NameTidyingLoginItem : public NameTidying,
                             public testing::WithParamInterface<LoginItemCase> {};

// Here the running copy already has the current name, so the old-named sibling quits and goes to
// the Trash and nothing needs a restart.
TEST_P(NameTidyingLoginItem, EqualBuildsKeepTheCurrentNamedCopy) {
  placeCopy(old, "30");
  placeCopy(current, "30");
  runFrom(old, 99);
  if (GetParam().startsCopy) loginItemAt = opt / *GetParam().startsCopy;

  EXPECT_EQ(tidy(current), Outcome::runsOn);

  // The empty last field is a duration of zero: the process quit on the first signal, without any
  // waiting.
  EXPECT_THAT(signals, ElementsAre(Signal{99, SIGTERM, {}}));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(trashed("QuillbeamAppHost"), "30");
  EXPECT_EQ(buildAt(current), "30");
  // The login item is pointed again even when it already starts the copy that stays; it is left
  // alone only when it starts neither of the pair.
  if (GetParam().pointedAtTheCopyThatStays) {
    EXPECT_THAT(loginItemPointedAt, ElementsAre(current));
  } else {
    EXPECT_THAT(loginItemPointedAt, IsEmpty());
  }
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
}

// The copy elsewhere has the same folder name as the one that stays, but another path: the whole
// path decides, not the name.
INSTANTIATE_TEST_SUITE_P(
    Starts, NameTidyingLoginItem,
    testing::Values(LoginItemCase{"TheCopyThatGoes", fs::path("QuillbeamAppHost"), true},
                    LoginItemCase{"TheCopyThatStays", fs::path("orva-host"), true},
                    LoginItemCase{"ACopyElsewhere", fs::path("tools/orva-host"), false},
                    LoginItemCase{"Nothing", std::nullopt, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(NameTidying, ACopyThatCannotGoToTheTrashStays) {
  placeCopy(old, "31");
  placeCopy(current, "30");
  // No process runs from the sibling, so the Trash is the first thing to fail; the name stays
  // taken and the rename is not done.
  trashFault = EIO;

  EXPECT_EQ(tidy(old), Outcome::runsOn);

  EXPECT_EQ(buildAt(old), "31");
  EXPECT_EQ(buildAt(current), "30");
  EXPECT_TRUE(logs("the copy at " + current.string() + " not put in the Trash: Input/output error"))
      << logText();
}

// Situations in which the tidying leaves everything as it is.
struct StillCase {
  const char* name;
  // Called with the test's own fixture, since its paths do not exist yet when the table is built.
  std::function<void(NameTidying&)> arrange;
  // Picks the copy that plays the running one, after arrange has placed the folders.
  fs::path (*running)(const NameTidying&);
  const char* logLine;  // empty: no line at all
};

class NameTidyingStill : public NameTidying, public testing::WithParamInterface<StillCase> {
 public:
  static fs::path currentOf(const NameTidying& scene) { return scene.current; }
  static fs::path oldOf(const NameTidying& scene) { return scene.old; }
  static fs::path downloadOf(const NameTidying& scene) {
    return scene.home / "Downloads" / "QuillbeamAppHost";
  }
  // What lies in the home folder: every path with the build in it, or "-" for a folder without.
  std::map<std::string, std::string> items() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
      // Skips folders without an Info.json. The Trash lies in this home folder too, so a copy
      // moved there would show up under a new path and make the two listings differ.
      if (!fs::exists(entry.path() / "Info.json")) continue;
      found[fs::relative(entry.path(), home.path()).string()] = buildAt(entry.path()).value_or("-");
    }
    return found;
  }
};

TEST_P(NameTidyingStill, LeavesBothCopiesAsTheyAre) {
  const auto& row = GetParam();
  row.arrange(*this);
  // Taken after arranging, so that only what the tidying itself changes can make a difference.
  const auto before = items();
  // Two empty listings would be equal and prove nothing.
  ASSERT_FALSE(before.empty());

  EXPECT_EQ(tidy(row.running(*this)), Outcome::runsOn);

  EXPECT_EQ(items(), before);
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_THAT(signals, IsEmpty());
  EXPECT_EQ(confirmed, 0);
  EXPECT_FALSE(fs::exists(trash));
  // With no expected line the install log must stay empty; otherwise the line has to appear among
  // the messages.
  if (std::string(row.logLine).empty()) {
    EXPECT_THAT(log.messages(LogCategory::install), IsEmpty());
  } else {
    EXPECT_TRUE(logs(row.logLine)) << logText();
  }
}

// Each sibling that is refused here has a build that would otherwise decide the matter: 31 beside
// 30 would be handed over to, 30 beside 31 would be retired. The seal, the identifier or the
// unknown build stops that.
INSTANTIATE_TEST_SUITE_P(
    Situations, NameTidyingStill,
    testing::Values(
        StillCase{"CurrentNameAlone", [](NameTidying& s) { s.placeCopy(s.current, "30"); },
                  NameTidyingStill::currentOf, ""},
        StillCase{"AMovePending",
                  [](NameTidying& s) {
                    s.placeCopy(s.old, "30");
                    // The record names neither copy of this test: any pending move stops the
                    // tidying, whoever made it.
                    s.settings.set("install.movedFrom", "/somewhere/orva-host");
                    s.settings.set("install.movedTo", "/opt/orva-host");
                  },
                  NameTidyingStill::oldOf,
                  "names not tidied: a move is left for another copy to finish"},
        StillCase{"SiblingOfAnotherSigningKind",
                  [](NameTidying& s) {
                    s.placeCopy(s.old, "31");
                    s.placeCopy(s.current, "30", RenameKind::selfBuilt);
                  },
                  NameTidyingStill::oldOf, "seal: otherKind) next to this copy → leaveBoth"},
        StillCase{"SiblingNotWhole",
                  [](NameTidying& s) {
                    s.placeCopy(s.old, "30");
                    s.placeCopy(s.current, "31");
                    // Changed after signing, so the file no longer matches the manifest and the
                    // seal is broken.
                    std::ofstream(s.current / "resources" / "strings.txt") << "changed";
                  },
                  NameTidyingStill::oldOf, "seal: broken) next to this copy → leaveBoth"},
        StillCase{"SiblingOfAnotherProgram",
                  [](NameTidying& s) {
                    s.placeCopy(s.old, "30");
                    s.placeCopy(s.current, "31");
                    // Replaces the whole file, identifier included. The copy is then reported as
                    // another program, with no build or seal in the line.
                    std::ofstream(s.current / "Info.json")
                        << R"({"CFBundleIdentifier": "org.example.other"})";
                  },
                  NameTidyingStill::oldOf, "holds other next to this copy → leaveBoth"},
        StillCase{"BuildOfThisCopyUnknown",
                  [](NameTidying& s) {
                    // Not a number, so it cannot be ordered against 29; neither copy may be given
                    // up on a guess.
                    s.placeCopy(s.old, "thirty");
                    s.placeCopy(s.current, "29");
                  },
                  NameTidyingStill::oldOf, "next to this copy → leaveBoth"},
        StillCase{"ThePairInDownloads",
                  [](NameTidying& s) {
                    // The same two names with a newer sibling, but outside the applications
                    // folder: the pair is left alone without a log line.
                    s.placeCopy(NameTidyingStill::downloadOf(s), "30");
                    s.placeCopy(s.home / "Downloads" / "orva-host", "31");
                  },
                  NameTidyingStill::downloadOf, ""}),
    [](const auto& info) { return info.param.name; });

TEST(NameTidyingUnbundled, DoesNothing) {
  test::TempDir home;
  Settings settings(home / "settings.json");
  // Neither a bundle nor any step is given, so the answer has to come before one of them is
  // needed.
  AppRenamer::Parts parts;
  parts.home = home.path();
  EXPECT_EQ(AppRenamer::tidy(settings, parts), Outcome::runsOn);
}

}  // namespace
}  // namespace orva
