// The move into an applications folder on real folders with signed copies: the copy checked in a
// private room beside the place, the swap and its two-move form, what goes to the Trash, what
// must stay untouched, and the move record the new copy clears at its next start.
#include <gmock/gmock.h>

#include <fstream>

#include "bundle_fixture.h"
#include "install/app_mover.h"
#include "install/bundle_info.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/launch_at_login.h"
#include "install/update_client.h"
#include "platform/crypto/ed25519.h"
#include "platform/desktop_entry.h"
#include "platform/file_io.h"
#include "platform/settings/settings.h"
#include "platform/trash.h"
#include "platform/tree_copy.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Relocated = AppMover::Relocated;

// Has to agree with the "50" that MoveScene gives the download, since relocate() is told the
// running build and does not get it from these helpers.
constexpr std::int64_t kRunningBuild = 50;

// How a copy is signed: a release carries the maker's signature, a self-built one just the
// manifest. The move treats them as different kinds and does not replace one with the other.
enum class Kind { release, selfBuilt };

// A copy of the program of `build` at `where`, signed as `kind`.
void placeCopy(const fs::path& where, const std::string& build, Kind kind,
               const Ed25519::KeyPair& maker) {
  const test::BundleFixture fixture;
  fixture.writeInfo("com.ondrelo.quillbeamapp.host", build);
  if (kind == Kind::release) {
    fixture.sign(maker);
  } else {
    ASSERT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
  }
  fs::create_directories(where.parent_path());
  // The target must not exist, or cp would place the bundle inside it. An ASSERT in a helper
  // leaves the helper alone; the calling test goes on with the failure recorded.
  ASSERT_EQ(UpdateClient::run("/bin/cp", {"-a", "--", fixture.bundle(), where}), 0);
}

// Empty when there is no copy at the path, which the swap cases use to say that the place is
// vacant.
std::optional<std::string> buildAt(const fs::path& bundle) { return BundleInfo::of(bundle).build; }

std::optional<std::string> textOf(const fs::path& file) {
  std::error_code error;
  return readWholeFile(file, error);
}

// Sorted, because a directory is listed in no particular order. A missing folder gives an empty
// list rather than an exception, so the Trash can be looked at before anything was put there.
// Names with a leading dot are included, which is how a private room left behind would show.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The folders, keys and steps of a move, kept apart from testing::Test so that the plain and the
// parameterized fixture can both build on it. It starts with build 50 in Downloads and no install
// folder.
struct MoveScene {
  MoveScene() { placeCopy(download, "50", Kind::release, maker); }

  // The real steps, with the Trash moved into the temporary home. A test swaps in its own `copy`,
  // or passes a PathSwap with faults, to make one step fail.
  AppMover::RelocateParts parts(PathSwap swap = {}) {
    return {.trust = &trust,
            .swap = std::move(swap),
            .copy = TreeCopy::copy,
            .discard = [this](const fs::path& item) {
              const auto put = Trash::put(item, trash);
              if (const auto* failed = std::get_if<std::error_code>(&put)) return *failed;
              return std::error_code();
            }};
  }

  // Moves the download with the given parts. The result holds one of two alternatives, and moved()
  // and failure() below unpack the one a test expects.
  std::variant<Relocated, AppMoveFailure> relocate(AppMover::RelocateParts with) {
    return AppMover::relocate(download, download, install, {others}, kRunningBuild, true,
                              std::move(with));
  }

  // What the Trash holds: the build of each item, by its name there.
  std::map<std::string, std::optional<std::string>> trashed() const {
    std::map<std::string, std::optional<std::string>> items;
    for (const auto& name : namesIn(trash / "files")) items[name] = buildAt(trash / "files" / name);
    return items;
  }

  // The "(none)" for a missing record makes the matchers fail with a readable text.
  std::string trashInfo(const std::string& name) const {
    return textOf(trash / "info" / (name + ".trashinfo")).value_or("(none)");
  }

  // Has to be declared before the paths made from it, and `maker` before `trust`. The constructor
  // body runs after all of them, so the download can be signed and placed there.
  test::TempDir home;
  fs::path download = home / "Downloads" / "orva-host";
  fs::path install = home / "opt";
  fs::path others = home / ".local" / "opt";
  fs::path place = install / "orva-host";
  fs::path trash = home / ".local" / "share" / "Trash";
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
};

class MoveRelocate : public testing::Test, public MoveScene {};

// Unpacks a success. An unexpected failure is reported with its description and an empty result is
// returned, so the checks that follow still run.
Relocated moved(const std::variant<Relocated, AppMoveFailure>& result) {
  if (const auto* failure = std::get_if<AppMoveFailure>(&result)) {
    ADD_FAILURE() << failure->description();
    return {};
  }
  return std::get<Relocated>(result);
}

// The counterpart for tests that expect a refusal: a move that went through is reported with the
// place it reached.
AppMoveFailure failure(const std::variant<Relocated, AppMoveFailure>& result) {
  if (const auto* failed = std::get_if<AppMoveFailure>(&result)) return *failed;
  ADD_FAILURE() << "moved to " << std::get<Relocated>(result).app;
  return {};
}

TEST_F(MoveRelocate, FreshInstallPutsTheCheckedCopyInPlaceAndTheDownloadInTheTrash) {
  const auto result = moved(relocate(parts()));
  EXPECT_EQ(result.app, place);
  EXPECT_EQ(result.plan, AppMovePlan::copyIn(false));

  EXPECT_EQ(buildAt(place), "50");
  // Checks the signature at the final path, so a copy damaged on its way would be noticed here.
  EXPECT_EQ(trust.trustProblem(place, UpdateTrust::developerID()), std::nullopt);
  // The link has to arrive as a link; a copy that followed it would leave a regular file.
  EXPECT_TRUE(fs::is_symlink(place / "resources" / "current.txt"));
  EXPECT_FALSE(fs::exists(download));
  EXPECT_EQ(trashed(), (std::map<std::string, std::optional<std::string>>{{"orva-host", "50"}}));
  // The record names the place the download came from, which is what a file manager needs to put
  // it back. The date is matched by its form, as the time of the run is not known.
  EXPECT_THAT(trashInfo("orva-host"),
              testing::ContainsRegex("^\\[Trash Info\\]\nPath=" + download.string() +
                                     "\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\n$"));
  // Nothing of the private room is left beside the place.
  EXPECT_EQ(namesIn(install), std::vector<std::string>{"orva-host"});
}

TEST_F(MoveRelocate, OlderCopyOfTheSameKindIsReplacedAndGoesToTheTrash) {
  // Same maker and 48 below 50: the case where an installed copy may be replaced.
  placeCopy(place, "48", Kind::release, maker);

  const auto result = moved(relocate(parts()));
  EXPECT_EQ(result.plan, AppMovePlan::copyIn(true));
  EXPECT_EQ(buildAt(place), "50");
  // The replaced copy first, then the download under a name of its own.
  EXPECT_EQ(trashed(), (std::map<std::string, std::optional<std::string>>{{"orva-host", "48"},
                                                                          {"orva-host.2", "50"}}));
  // After the exchange the old copy lies in the private room, whose name starts with
  // ".orva-host-", and it is discarded from there. That is why its record names the room and not
  // the place it was installed at.
  EXPECT_THAT(trashInfo("orva-host"),
              testing::HasSubstr("Path=" + install.string() + "/.orva-host-"));
  EXPECT_THAT(trashInfo("orva-host.2"), testing::HasSubstr("Path=" + download.string() + "\n"));
  EXPECT_EQ(namesIn(install), std::vector<std::string>{"orva-host"});
}

TEST_F(MoveRelocate, NewerInstalledCopyIsUsedAndNothingIsCopied) {
  // 52 is above the running 50, so nothing is copied, yet the download still goes to the Trash
  // because the installed copy takes over.
  placeCopy(place, "52", Kind::release, maker);
  const auto result = moved(relocate(parts()));
  EXPECT_EQ(result.app, place);
  EXPECT_EQ(result.plan, AppMovePlan::useInstalled());
  EXPECT_EQ(buildAt(place), "52");
  EXPECT_EQ(trashed(), (std::map<std::string, std::optional<std::string>>{{"orva-host", "50"}}));
}

TEST_F(MoveRelocate, CopyOfAnotherKindAtThePlaceIsNeverTouched) {
  // The lower build would allow a replacement, but the different signature rules it out. The
  // download stays as well, since the user still needs it.
  placeCopy(place, "48", Kind::selfBuilt, maker);
  EXPECT_EQ(failure(relocate(parts())), AppMoveFailure::occupied(place.string()));
  EXPECT_EQ(buildAt(place), "48");
  EXPECT_EQ(buildAt(download), "50");
  EXPECT_EQ(namesIn(install), std::vector<std::string>{"orva-host"});
  EXPECT_TRUE(trashed().empty());
}

TEST_F(MoveRelocate, PlaceTakenWhileCopyingIsLeftAsItIs) {
  auto racing = parts();
  // The real copy is made first and then another kind of copy appears at the place, which was free
  // when the plan was made. The place has to be looked at again after copying; going by the first
  // look would overwrite the newcomer.
  racing.copy = [this](const fs::path& from, const fs::path& to) {
    auto failed = TreeCopy::copy(from, to);
    placeCopy(place, "48", Kind::selfBuilt, maker);
    return failed;
  };
  EXPECT_EQ(failure(relocate(std::move(racing))), AppMoveFailure::occupied(place.string()));
  EXPECT_EQ(buildAt(place), "48");
  // Still failing the release check means that the self-built copy is there and was not exchanged
  // for the new one.
  EXPECT_EQ(trust.trustProblem(place, UpdateTrust::developerID()).has_value(), true);
  EXPECT_EQ(buildAt(download), "50");
  EXPECT_EQ(namesIn(install), std::vector<std::string>{"orva-host"});
}

TEST_F(MoveRelocate, RunningFromThePlaceIsAlreadyThere) {
  placeCopy(place, "50", Kind::release, maker);
  const auto result =
      AppMover::relocate(place, place, install, {others}, kRunningBuild, true, parts());
  EXPECT_EQ(failure(result), AppMoveFailure::alreadyThere());
  EXPECT_EQ(namesIn(install), std::vector<std::string>{"orva-host"});
}

TEST_F(MoveRelocate, CopiesThatFailTheirCheckLeaveThePlaceAsItWas) {
  // An older copy is present, so each case would replace it if the check of the new one were
  // skipped.
  placeCopy(place, "48", Kind::release, maker);
  struct Case {
    const char* name;
    std::function<std::optional<FileFailure>(const fs::path&, const fs::path&)> copy;
    std::string description;
  };
  const std::vector<Case> cases{
      {"copy fails",
       [](const fs::path&, const fs::path& to) {
         return std::optional(FileFailure{to, std::make_error_code(std::errc::no_space_on_device)});
       },
       "copy failed: unpack failed (1)"},
      {"copy changed",
       [](const fs::path& from, const fs::path& to) {
         auto failed = TreeCopy::copy(from, to);
         // The file is altered after a successful copy, so its content no longer fits the signed
         // manifest. The step itself reports no error; the check in the private room has to find
         // the damage.
         std::ofstream(to / "resources" / "strings.txt") << "changed";
         return failed;
       },
       "copy failed: copy not whole or not this app: "},
  };
  // The rounds share one scene without a reset, which works because a failed move leaves the
  // place, the download and the folder as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto with = parts();
    with.copy = c.copy;
    const auto failed = failure(relocate(std::move(with)));
    EXPECT_EQ(failed.kind, AppMoveFailure::Kind::copyFailed);
    EXPECT_THAT(failed.description(), testing::StartsWith(c.description));
    EXPECT_EQ(buildAt(place), "48");
    EXPECT_EQ(buildAt(download), "50");
    EXPECT_EQ(namesIn(install), std::vector<std::string>{"orva-host"});
  }
}

TEST_F(MoveRelocate, InstallFolderThatCannotBeMadeIsNoFolder) {
  // A regular file in the middle of the path makes creating the folder fail for every user, root
  // included, which missing permissions would not.
  std::ofstream(home / "file") << "x";
  const auto result = AppMover::relocate(download, download, home / "file" / "opt", {others},
                                         kRunningBuild, true, parts());
  EXPECT_EQ(failure(result), AppMoveFailure::noFolder());
  EXPECT_EQ(buildAt(download), "50");
}

// The swap over an older copy when the file system answers the exchange with an error.
struct SwapCase {
  const char* name;
  // `exchange` is the error the atomic exchange answers with. `moves` lists the outcome of the
  // plain moves in order: an empty entry lets that move through, as does running past the end of
  // the list.
  PathSwap::Faults faults;
  // Empty: the move succeeds; else the start of the failure's description.
  std::string failure;
  std::optional<std::string> placeBuild;  // what the place holds afterwards
  // True when the private room has to survive the failure because the old copy is still in it.
  bool roomKept;
  friend void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }
};

class MoveSwap : public testing::TestWithParam<SwapCase>, public MoveScene {};

TEST_P(MoveSwap, TakesTheTwoMoveFormOnlyWhereTheFileSystemCannotExchange) {
  const auto& c = GetParam();
  // Without a copy at the place there would be nothing to exchange, so an older one is put there
  // first.
  placeCopy(place, "48", Kind::release, maker);
  const auto result = relocate(parts(PathSwap(c.faults)));

  EXPECT_EQ(buildAt(place), c.placeBuild);
  const auto rooms = namesIn(install);
  if (c.failure.empty()) {
    EXPECT_EQ(moved(result).plan, AppMovePlan::copyIn(true));
    // The replaced copy, moved aside as "old.app", is in the Trash.
    EXPECT_EQ(trashed().begin()->second, "48");
    // The first item by name: "old.app" sorts before "orva-host", the name under which the
    // download follows.
    EXPECT_EQ(trashed().begin()->first, "old.app");
  } else {
    const auto failed = failure(result);
    EXPECT_THAT(failed.description(), testing::StartsWith(c.failure));
    EXPECT_EQ(buildAt(download), "50");
    EXPECT_TRUE(trashed().empty());
    // The failure tells the caller about the room just when something was left in it, so the user
    // can be pointed to it.
    EXPECT_EQ(failed.keptRoom.has_value(), c.roomKept);
    if (c.roomKept) {
      // The room holds the only copy of the installed program.
      ASSERT_TRUE(failed.keptRoom);
      EXPECT_EQ(buildAt(*failed.keptRoom / "old.app"), "48");
      EXPECT_EQ(failed.keptRoom->parent_path(), install);
    }
  }
  // One entry for a filled place and one for a kept room. The last case has no copy at the place
  // but a room, so one entry is left; a success leaves one as well.
  const auto expectedEntries = c.placeBuild ? 1u : 0u;
  EXPECT_EQ(rooms.size(), expectedEntries + (c.roomKept ? 1u : 0u))
      << testing::PrintToString(rooms);
}

// EINVAL, EXDEV and ENOSYS say that an exchange is not possible here, so two plain moves take its
// place. EACCES is a real refusal and ends the move with 48 untouched. With moves {nothing, EIO}
// the old copy goes aside, the new one fails to go in, and a third move brings the old one back.
// With a second EIO that third move fails too, the place stays empty and the room is kept.
INSTANTIATE_TEST_SUITE_P(
    Errors, MoveSwap,
    testing::Values(
        SwapCase{"NoExchangeOnThisFileSystem", {.exchange = EINVAL, .moves = {}}, "", "50", false},
        SwapCase{"AcrossFileSystems", {.exchange = EXDEV, .moves = {}}, "", "50", false},
        SwapCase{"KernelWithoutExchange", {.exchange = ENOSYS, .moves = {}}, "", "50", false},
        SwapCase{"OtherErrorsAreFailures",
                 {.exchange = EACCES, .moves = {}},
                 "copy failed: swap with the copy there: Permission denied",
                 "48",
                 false},
        SwapCase{"OldCopyCannotMoveAside",
                 {.exchange = EXDEV, .moves = {EACCES}},
                 "copy failed: move the old copy aside: ",
                 "48",
                 false},
        SwapCase{"NewCopyCannotMoveInSoTheOldOneGoesBack",
                 {.exchange = EXDEV, .moves = {std::nullopt, EIO}},
                 "copy failed: move the new copy in: ",
                 "48",
                 false},
        SwapCase{"OldCopyCannotGoBackSoTheRoomIsKept",
                 {.exchange = EXDEV, .moves = {std::nullopt, EIO, EIO}},
                 "copy failed: move the new copy in: ",
                 std::nullopt,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveTrash, NamesClashesApartAndEncodesThePath) {
  const test::TempDir home;
  const auto trash = home / "Trash";
  for (const auto* text : {"first", "second"}) {
    // The first round moved the file away and left its folder, so the second can create the same
    // path again; creating an existing folder is no error.
    fs::create_directories(home / "a b%");
    std::ofstream(home / "a b%" / "notes") << text;
    ASSERT_TRUE(std::holds_alternative<fs::path>(Trash::put(home / "a b%" / "notes", trash)));
  }
  EXPECT_EQ(textOf(trash / "files" / "notes"), "first");
  EXPECT_EQ(textOf(trash / "files" / "notes.2"), "second");
  // The path is percent-encoded: the space becomes %20 and the percent sign %25, while the slashes
  // stay. The record carries the same ".2" as the file, which is what ties the two together.
  EXPECT_THAT(textOf(trash / "info" / "notes.2.trashinfo").value_or(""),
              testing::HasSubstr("Path=" + home.path().string() + "/a%20b%25/notes\n"));
  // The Trash is open to its owner alone, as it may hold private files.
  EXPECT_EQ(fs::status(trash).permissions(), fs::perms::owner_all);

  const auto missing = Trash::put(home / "nothing", trash);
  ASSERT_TRUE(std::holds_alternative<std::error_code>(missing));
  EXPECT_EQ(std::get<std::error_code>(missing), std::errc::no_such_file_or_directory);
  // A failed put leaves no record behind, which would otherwise describe an item that is not in
  // the Trash.
  EXPECT_FALSE(fs::exists(trash / "info" / "nothing.trashinfo"));
}

// The note that outlives the restart: the old copy writes it with rememberMove(), and the new one
// reads and clears it with finishPreviousMove(). The callback counts calls here instead of
// touching the autostart entry.
class MoveRecord : public testing::Test {
 protected:
  test::TempDir folder;
  Settings settings{folder / "settings.json"};
  int reregistered = 0;
  std::function<void()> reregister = [this] { ++reregistered; };
};

TEST_F(MoveRecord, TheCopyAtTheNewPlaceClearsItAndRegistersTheLoginItemAgain) {
  AppMover::rememberMove(settings, "/root/Downloads/orva-host", "/opt/orva-host", true);
  // The "/./" shows that the paths are compared in normalized form; as plain text they would
  // differ and the record would stay.
  AppMover::finishPreviousMove(settings, fs::path("/opt/./orva-host"), reregister);
  EXPECT_EQ(reregistered, 1);
  for (const auto* key : {"install.movedFrom", "install.movedTo", "install.loginItemOn"}) {
    EXPECT_EQ(settings.value(key), std::nullopt) << key;
  }
}

TEST_F(MoveRecord, WithoutTheLoginItemOnlyClearsIt) {
  // With the login item off there is no entry to point elsewhere, but the record still has to go,
  // or it would be looked at again at each start.
  AppMover::rememberMove(settings, "/root/Downloads/orva-host", "/opt/orva-host", false);
  AppMover::finishPreviousMove(settings, fs::path("/opt/orva-host"), reregister);
  EXPECT_EQ(reregistered, 0);
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
}

TEST_F(MoveRecord, ARecordForAnotherCopyIsLeftForThatCopy) {
  AppMover::rememberMove(settings, "/root/Downloads/orva-host", "/opt/orva-host", true);
  // The old copy started once more, and a program without a bundle. Neither is the copy the record
  // names, so both have to leave it for the one at /opt/orva-host.
  for (const auto& bundle :
       {std::optional<fs::path>("/root/Downloads/orva-host"), std::optional<fs::path>()}) {
    AppMover::finishPreviousMove(settings, bundle, reregister);
  }
  EXPECT_EQ(reregistered, 0);
  EXPECT_EQ(settings.string("install.movedFrom"), "/root/Downloads/orva-host");
  EXPECT_EQ(settings.string("install.movedTo"), "/opt/orva-host");
  EXPECT_EQ(settings.boolean("install.loginItemOn"), true);
}

TEST_F(MoveRecord, NoRecordDoesNothing) {
  AppMover::finishPreviousMove(settings, fs::path("/opt/orva-host"), reregister);
  EXPECT_EQ(reregistered, 0);
}

TEST_F(MoveRecord, ReregisteringPointsTheAutostartEntryAtTheRunningLauncher) {
  const test::TempDir config;
  // Keeps the autostart entry in the temporary folder. The entry is read before the variable is
  // cleared, since entryFile() is asked for in between.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // An entry an earlier copy wrote, for the launcher it had.
  ASSERT_TRUE(LaunchAtLogin::setFor(true, "/root/Downloads/orva-host/orva-host"));
  // Without a movedTo the record is this copy's to finish.
  settings.set("install.movedFrom", "/root/Downloads/orva-host");
  settings.set("install.loginItemOn", true);
  // No callback is passed, so the default one runs and rewrites the real entry file.
  AppMover::finishPreviousMove(settings);

  std::error_code error;
  const auto entry = DesktopEntry::read(LaunchAtLogin::entryFile(), error);
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(entry) << error.message();
  ASSERT_TRUE(LaunchAtLogin::launcher());
  // The old launcher's path is gone from the entry, and the launcher of the running program, here
  // the test itself, stands in its place.
  EXPECT_EQ(entry->execArguments(), std::vector<std::string>{LaunchAtLogin::launcher()->string()});
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
}

}  // namespace
}  // namespace orva
