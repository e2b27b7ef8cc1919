/*
 * Runs the display services against real X servers: creating virtual displays, mirroring, changing
 * modes, choosing outputs, listing windows and putting the user's layout back. The fixture starts
 * a private Xorg and opens the services with a folder where their record of the old layout is
 * kept. Tests change the layout through the services or, as another program, through xrandr, then
 * read the server over a fresh connection and compare. Changes by others arrive as events, so
 * tests wait for their effects with a time limit. One test is run in a child process that kills
 * itself, to leave a layout behind.
 */
#include "platform/x11/randr_display_services.h"

#include <signal.h>
#include <sys/wait.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "environment/child_process.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/xrandr_tool.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/display_change_source.h"
#include "platform/x11/display_id.h"
#include "platform/x11/randr_display_list.h"
#include "platform/x11/randr_state.h"
#include "platform/x11/x_connection.h"
#include "private_xorg_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva::x11 {
namespace {

using namespace std::chrono_literals;
using test::xrandr;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr std::uint32_t kVendor = 0x5E29;
const std::uint32_t kDummy0 = DisplayId::ofName("DUMMY0");
const std::uint32_t kOrva = DisplayId::ofName("ORVA");
constexpr const char* kChangedMark = "layout changed, waiting to be killed";

// With hiDPI a second mode of half the size is added, so modes()[1] is 1171x540 in the tests that
// ask for it.
DisplayServices::VirtualDescriptor phoneShaped(bool hiDPI = false) {
  DisplayServices::VirtualDescriptor descriptor{"ORVA", 2342, 1080,    540.78, 249.38,
                                                1,      1,    kVendor, hiDPI,  {{2342, 1080, 60}}};
  if (hiDPI) descriptor.modes.push_back({1171, 540, 60});
  return descriptor;
}

// What another client sees, over a connection of its own.
RandrState readFromOutside(const std::string& display) {
  auto opened = XConnection::open(display);
  // If the connection failed, std::get throws and the test fails here.
  auto& connection = *std::get<std::unique_ptr<XConnection>>(opened);
  auto read = RandrState::read(connection, {});
  return std::get<RandrState>(std::move(read));
}

// The folder matters as much as the display: services opened again on the same folder find the
// record that earlier ones left there. On failure the reason is reported and null returned, so
// callers assert on the result.
std::shared_ptr<RandrDisplayServices> openServices(const std::string& display,
                                                   const std::filesystem::path& folder) {
  auto opened = RandrDisplayServices::open(display, folder);
  if (auto* error = std::get_if<X11Error>(&opened)) {
    ADD_FAILURE() << error->description;
    return nullptr;
  }
  return std::get<std::shared_ptr<RandrDisplayServices>>(opened);
}

// Everything a put-back layout must give back, as another client reads it.
struct Comparable {
  std::uint32_t width, height, mmWidth, mmHeight, primary;
  std::vector<RandrState::Crtc> crtcs;
  std::vector<RandrState::Mode> modes;
  std::vector<RandrState::Monitor> monitors;
  std::vector<std::vector<std::uint32_t>> outputModes;
  // Tells just whether an output carries our mark, not what the mark says.
  std::vector<bool> marks;
  // The defaulted comparison takes in each member, so a member added here is compared without
  // further work.
  friend bool operator==(const Comparable&, const Comparable&) = default;
  // GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails. It
  // shows less than is compared: for an output, the number of modes instead of their ids.
  friend void PrintTo(const Comparable& seen, std::ostream* out) {
    *out << "screen " << seen.width << "x" << seen.height << " (" << seen.mmWidth << "x"
         << seen.mmHeight << " mm), primary " << seen.primary << "\n";
    for (const auto& crtc : seen.crtcs) {
      *out << "crtc " << crtc.id << " mode " << crtc.mode << " at " << crtc.x << "," << crtc.y
           << " " << crtc.width << "x" << crtc.height << " outputs " << crtc.outputs.size() << "\n";
    }
    for (const auto& mode : seen.modes) *out << "mode " << mode.id << " " << mode.name << "\n";
    for (const auto& monitor : seen.monitors) {
      *out << "monitor " << monitor.name << " " << monitor.x << "," << monitor.y << " "
           << monitor.width << "x" << monitor.height << " outputs " << monitor.outputs.size()
           << (monitor.primary ? " primary" : "") << "\n";
    }
    for (std::size_t i = 0; i < seen.outputModes.size(); ++i) {
      *out << "output " << i << " modes " << seen.outputModes[i].size()
           << (seen.marks[i] ? " marked" : "") << "\n";
    }
  }
};

// The millimetres come from the caller because they are read over a separate connection. A test
// that passes 0 for both states leaves them out of the comparison.
Comparable comparable(const RandrState& state, std::uint32_t mmWidth, std::uint32_t mmHeight) {
  Comparable seen{
      state.screen.width, state.screen.height, mmWidth,        mmHeight, state.primaryOutput,
      state.crtcs,        state.modes,         state.monitors, {},       {}};
  // A CRTC that is off keeps whatever place it had last; the server shows it nowhere.
  for (auto& crtc : seen.crtcs) {
    // Without this, a CRTC switched off at another place than before would count as a difference
    // although nothing is shown there.
    if (crtc.mode == 0) crtc.x = crtc.y = 0;
  }
  for (const auto& output : state.outputs) {
    seen.outputModes.push_back(output.modes);
    seen.marks.push_back(output.mark.has_value());
  }
  return seen;
}

// The screen's size in millimetres, as a client that connects now is told it.
std::pair<std::uint32_t, std::uint32_t> screenMillimetres(const std::string& display) {
  auto opened = XConnection::open(display);
  auto& connection = *std::get<std::unique_ptr<XConnection>>(opened);
  return {connection.screen().width_in_millimeters, connection.screen().height_in_millimeters};
}

// Reconfigures a server: one Xorg of each test's own.
class RandrDisplayServicesTest : public testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test's body, so tests can use the services
  // without checking them for null.
  void SetUp() override {
    server = std::make_unique<test::PrivateXorgServer>();
    display = server->displayName();
    ASSERT_FALSE(display.empty()) << "Xorg with the dummy driver did not start";
    services = openServices(display, folder.path());
    ASSERT_NE(services, nullptr);
  }

  DisplayServices::Layout layout() {
    auto read = services->layout();
    EXPECT_TRUE(read.has_value());
    // A failed read is reported above and then stands as an empty layout, in which lookups find
    // nothing.
    return read.value_or(DisplayServices::Layout{});
  }

  // Returns 0 when no display was made. The end of the display is reported through onTerminated,
  // on the fixture's queue.
  std::uint32_t create(bool hiDPI = false, std::function<void()> onTerminated = {}) {
    const auto id = services->createVirtual(phoneShaped(hiDPI), queue, std::move(onTerminated));
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  // Makes physical a mirror of master and puts the master at the origin, in one transaction. The
  // first refusal is returned at once without completing; std::nullopt means success.
  DisplayServices::Outcome mirror(std::uint32_t physical, std::uint32_t master) {
    auto begun = services->beginConfiguration();
    auto& transaction = *std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
    if (auto refused = transaction.mirror(physical, master)) return refused;
    if (auto refused = transaction.setOrigin(master, 0, 0)) return refused;
    return transaction.complete();
  }

  // Members are destroyed from the last to the first, so the services go while the queue, the
  // folder and the server still exist.
  std::unique_ptr<test::PrivateXorgServer> server;
  std::string display;
  orva::test::TempDir folder;
  SerialQueueRef queue = SerialQueue::make("qba.main");
  std::shared_ptr<RandrDisplayServices> services;
};

TEST_F(RandrDisplayServicesTest, ReadsTheDummyMonitorAsTheMainDisplayOfPointsThatArePixels) {
  const auto read = layout();
  ASSERT_EQ(read.displays.size(), 1u);
  const auto& dummy = read.displays[0];
  EXPECT_EQ(dummy.id, kDummy0);
  EXPECT_EQ(read.mainID, kDummy0);
  EXPECT_EQ(dummy.bounds, (DisplayServices::Bounds{0, 0, 1920, 1080}));
  ASSERT_TRUE(dummy.mode.has_value());
  EXPECT_EQ(dummy.mode->width, 1920);
  EXPECT_EQ(dummy.mode->pixelWidth, 1920);
  EXPECT_NEAR(dummy.mode->refreshRate, 60, 0.1);
  EXPECT_EQ(dummy.mirrors, 0u);
  EXPECT_FALSE(dummy.inMirrorSet);
  EXPECT_EQ(dummy.vendor, 0u) << "the dummy driver gives no EDID";
  EXPECT_EQ(dummy.uuid, RandrDisplayList::uuidOf("output DUMMY0"));
  EXPECT_FALSE(services->modes(kDummy0).empty());
  EXPECT_TRUE(services->virtualDisplaysAvailable());
}

TEST_F(RandrDisplayServicesTest, CreatesAVirtualDisplayRightOfTheArrangementThatOthersSee) {
  EXPECT_EQ(create(), kOrva);
  const auto read = layout();
  const auto* made = read.find(kOrva);
  ASSERT_NE(made, nullptr);
  // The new display starts where DUMMY0 ends, at 1920.
  EXPECT_EQ(made->bounds, (DisplayServices::Bounds{1920, 0, 2342, 1080}));
  EXPECT_EQ(made->vendor, kVendor);
  EXPECT_EQ(made->model, 1u);
  EXPECT_EQ(made->serial, 1u);
  ASSERT_TRUE(made->mode.has_value());
  EXPECT_EQ(made->mode->width, 2342);
  EXPECT_NEAR(made->mode->refreshRate, 60, 0.2);
  EXPECT_EQ(read.mainID, kDummy0);

  const auto outside = readFromOutside(display);
  const auto displays = RandrDisplayList::of(outside);
  const auto* seen = displays.find(kOrva);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->display.vendor, kVendor);
  EXPECT_EQ(seen->display.serial, 1u);
  const auto* monitor = outside.monitorNamed("ORVA");
  ASSERT_NE(monitor, nullptr);
  // The descriptor's 540.78 mm appear as 541, since RandR holds whole millimetres.
  EXPECT_EQ(monitor->mmWidth, 541u);
  // 1920 + 2342 = 4262: the screen has grown to hold both displays side by side.
  EXPECT_EQ(outside.screen.width, 4262u);
  EXPECT_TRUE(std::filesystem::exists(services->recordFile())) << "saved before the change";
}

TEST_F(RandrDisplayServicesTest, MirrorsTheMonitorIntoOnePhoneShapedPrimaryMonitor) {
  const auto id = create();
  auto opened = DisplayChangeSource::open(display);
  auto source = std::get<std::shared_ptr<DisplayChangeSource>>(opened);
  std::mutex lock;
  std::condition_variable told;
  int changes = 0;
  // The handler runs on another queue while the test reads the count, so both sides take the lock.
  source->setChangeHandler([&](const DisplayChangeSource::Change&) {
    std::lock_guard guard(lock);
    ++changes;
    told.notify_all();
  });
  const auto sourceQueue = SerialQueue::make("qba.test.changes");
  source->start(sourceQueue);
  // Waits until the queue has worked through whatever start() put on it, so that listening has
  // begun before the layout changes.
  sourceQueue->sync([] {});

  const orva::test::LogCapture log;
  ASSERT_EQ(mirror(kDummy0, id), std::nullopt);
  EXPECT_TRUE(log.contains(
      LogCategory::screenfit, LogLevel::error,
      "the driver cannot scale a monitor: it shows its virtual display's area unscaled"))
      << "the dummy driver refuses every CRTC transform";

  const auto read = layout();
  EXPECT_EQ(read.mainID, kOrva);
  const auto* master = read.find(kOrva);
  const auto* dummy = read.find(kDummy0);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(master->bounds, (DisplayServices::Bounds{0, 0, 2342, 1080}));
  EXPECT_TRUE(master->inMirrorSet);
  EXPECT_EQ(dummy->mirrors, kOrva);
  EXPECT_EQ(dummy->bounds, (DisplayServices::Bounds{0, 0, 1920, 1080}));

  const auto listed = xrandr(display, {"--listmonitors"});
  ASSERT_TRUE(listed.has_value());
  // DUMMY0 is shown through ORVA's monitor, so it has no line of its own. The star in the next
  // check is how xrandr marks the primary monitor.
  EXPECT_THAT(*listed, HasSubstr("Monitors: 1"));
  EXPECT_THAT(*listed, HasSubstr("*ORVA 2342/"));
  EXPECT_THAT(*listed, HasSubstr("+0+0"));

  std::unique_lock guard(lock);
  EXPECT_TRUE(told.wait_for(guard, 5s, [&] { return changes > 0; })) << "no display event";
  // The handler needs this lock. Holding it while waiting for the queue below could block both
  // sides for good.
  guard.unlock();
  // Cancelling on the source's own queue means no handler is running at that moment, which matters
  // because the handler refers to locals of this test.
  sourceQueue->sync([&] { source->cancel(); });
}

TEST_F(RandrDisplayServicesTest, SetsAModeOfTheVirtualDisplayAndItsMonitorFollows) {
  const auto id = create(true);
  const auto modes = services->modes(id);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[1].width, 1171);
  auto begun = services->beginConfiguration();
  auto& transaction = *std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
  ASSERT_EQ(transaction.setMode(id, modes[1].id), std::nullopt);
  ASSERT_EQ(transaction.complete(), std::nullopt);
  const auto read = layout();
  const auto* made = read.find(id);
  ASSERT_NE(made, nullptr);
  // The display keeps its origin and shrinks to the new mode, and the monitor's bounds follow.
  EXPECT_EQ(made->bounds, (DisplayServices::Bounds{1920, 0, 1171, 540}));
  EXPECT_EQ(made->mode->id, modes[1].id);

  auto again = services->beginConfiguration();
  // The mode exists on the server but belongs to the virtual display, so setMode itself refuses it
  // for DUMMY0, before any complete().
  EXPECT_EQ(std::get<std::unique_ptr<DisplayServices::Transaction>>(again)
                ->setMode(kDummy0, modes[1].id)
                ->kind,
            DisplayServices::Failure::Kind::badArgument)
      << "a mode the display does not offer";
}

TEST_F(RandrDisplayServicesTest, PutsTheUsersLayoutBackExactly) {
  const auto before = readFromOutside(display);
  const auto beforeMm = screenMillimetres(display);
  const auto id = create(true);
  ASSERT_EQ(mirror(kDummy0, id), std::nullopt);
  // Makes sure the screen really changed, since otherwise the comparison below would hold without
  // anything being put back.
  ASSERT_NE(readFromOutside(display).screen, before.screen);

  services->restorePermanent();

  const auto after = readFromOutside(display);
  // Read over a new connection, because a client gets these values when it connects and they
  // aren't updated afterwards.
  const auto afterMm = screenMillimetres(display);
  EXPECT_EQ(comparable(after, afterMm.first, afterMm.second),
            comparable(before, beforeMm.first, beforeMm.second));
  EXPECT_FALSE(std::filesystem::exists(services->recordFile()));
  EXPECT_EQ(layout().displays.size(), 1u);
}

TEST_F(RandrDisplayServicesTest, HearsOnceWhenAnotherProgramSwitchesItsDisplayOff) {
  std::atomic<int> ends = 0;
  std::atomic<bool> onQueue = false;
  create(false, [&] {
    // Set before the count goes up, so a test that has seen the count also sees this value.
    onQueue = queue->isCurrent();
    ++ends;
  });
  ASSERT_TRUE(xrandr(display, {"--output", "DUMMY1", "--off"}).has_value());
  // Waits up to 100 times 50 ms, 5 seconds, for the first call. The pause after it gives a second
  // call time to arrive, so that a count of 1 means once.
  for (int wait = 0; wait < 100 && ends == 0; ++wait) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(layout().find(kOrva), nullptr);
}

TEST_F(RandrDisplayServicesTest, RemovingItsOnlyDisplayLeavesTheLayoutAsItWas) {
  const auto before = readFromOutside(display);
  // Created with both modes, so the comparison also shows that neither mode stays on the server or
  // on an output.
  const auto id = create(true);
  services->removeVirtual(id);
  const auto after = readFromOutside(display);
  EXPECT_EQ(comparable(after, 0, 0), comparable(before, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(services->recordFile()));
}

TEST_F(RandrDisplayServicesTest, PutsBackWhatACrashedRunLeft) {
  const auto before = readFromOutside(display);
  // The child gets this test's display and folder through its environment, so the record it leaves
  // is where the services reopened below will look.
  const auto run = orva::test::runTestInChild(
      "RandrDisplayServicesChild.ChangesTheLayoutAndIsKilled",
      {{"ORVA_TEST_DISPLAY", display}, {"ORVA_TEST_STATE", folder.path().string()}});
  // 128 plus the signal number stands for death by that signal. Together with the printed mark it
  // shows that the child got as far as changing the layout.
  ASSERT_EQ(run.status, 128 + SIGKILL) << run.output;
  ASSERT_THAT(run.output, HasSubstr(kChangedMark));
  EXPECT_EQ(readFromOutside(display).monitors.size(), 1u) << "left mirrored";

  // The old services go first, so that the new ones are opened on the folder alone. Opening them
  // is the step that puts the layout back.
  services.reset();
  services = openServices(display, folder.path());
  const auto after = readFromOutside(display);
  EXPECT_EQ(comparable(after, 0, 0), comparable(before, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(services->recordFile()));
}

TEST(RandrDisplayServicesChild, ChangesTheLayoutAndIsKilled) {
  // In a normal run this test is skipped; it needs the two environment variables that the parent
  // test sets.
  if (!orva::test::isTestChild()) GTEST_SKIP() << "runs in a child of RandrDisplayServicesTest";
  auto services = openServices(std::getenv("ORVA_TEST_DISPLAY"), std::getenv("ORVA_TEST_STATE"));
  ASSERT_NE(services, nullptr);
  const auto id = services->createVirtual(phoneShaped(), SerialQueue::make("qba.main"), {});
  ASSERT_TRUE(id.has_value());
  auto begun = services->beginConfiguration();
  auto& transaction = *std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
  ASSERT_EQ(transaction.mirror(kDummy0, *id), std::nullopt);
  ASSERT_EQ(transaction.complete(), std::nullopt);
  std::printf("%s\n", kChangedMark);
  // SIGKILL gives the process no chance to write out buffered text, so without the flush the
  // parent might never see the mark.
  std::fflush(stdout);
  // Dies the way a crash does: nothing puts the layout back.
  ::raise(SIGKILL);
}

TEST_F(RandrDisplayServicesTest, ForgetsARecordWhoseDisplaysAreGone) {
  const auto record = services->recordFile();
  // This record names no displays. The stream closes with the statement, so the file is complete
  // before the services are opened again.
  std::ofstream(record) << "{\"version\": 1}";
  services.reset();
  services = openServices(display, folder.path());
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(RandrDisplayServicesTest, ListsTheWindowsTheWindowManagerStacks) {
  // Checked before the stacking property is set: a missing list is std::nullopt, which differs
  // from an empty one.
  EXPECT_EQ(services->windows(), std::nullopt) << "no window manager, no list";
  xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const auto atom = [x](const char* name) {
    auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  };
  // Makes and maps a 400x300 window of the given type. The type is set before the window is
  // mapped.
  const auto window = [&](std::int16_t left, std::int16_t top, const char* type) {
    const xcb_window_t made = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, made, screen->root, left, top, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t kind = atom(type);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, made, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                        32, 1, &kind);
    xcb_map_window(x, made);
    return made;
  };
  // The stacking property lists windows from the bottom up, so the desktop comes first and the
  // dock last. The braces are evaluated in that order.
  const xcb_window_t stack[] = {window(0, 0, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                                window(100, 100, "_NET_WM_WINDOW_TYPE_NORMAL"),
                                window(0, 1000, "_NET_WM_WINDOW_TYPE_DOCK")};
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST_STACKING"),
                      XCB_ATOM_WINDOW, 32, 3, stack);
  // The requests above have no replies. Waiting for the reply to this later one proves that the
  // server has handled them before the services read the list over another connection.
  std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

  const auto windows = services->windows();
  ASSERT_TRUE(windows.has_value());
  ASSERT_EQ(windows->size(), 2u) << "the desktop's own window is left out";
  EXPECT_EQ((*windows)[0].layer, 1) << "front first: the dock";
  EXPECT_EQ((*windows)[1].layer, 0);
  EXPECT_EQ((*windows)[1].bounds, (DisplayServices::Bounds{100, 100, 400, 300}));
  // The server destroys the windows along with their connection, so it stays open until the list
  // has been checked.
  xcb_disconnect(x);
}

// --- the outputs virtual displays take ---

// Waits for what a display event leads to, as the server delivers it.
bool becomes(const std::function<bool()>& done, std::chrono::milliseconds patience = 5s) {
  const auto until = std::chrono::steady_clock::now() + patience;
  // The condition is tried before the clock is looked at, so it is checked at least once however
  // short the patience.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A monitor's EDID base block: valid header and checksum, made by "DEL".
std::vector<std::uint8_t> monitorEdid() {
  std::vector<std::uint8_t> block(128, 0);
  const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), block.begin());
  block[8] = 0x10;
  block[9] = 0xAC;
  block[18] = 1;
  block[19] = 4;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  // The last byte makes all 128 add up to 0 modulo 256. Here the first 127 come to 0xBB, so 0x45
  // is stored; for a sum of 0 the cast turns 0x100 into 0.
  block[127] = static_cast<std::uint8_t>(0x100 - sum);
  return block;
}

class RandrSpareOutputsTest : public RandrDisplayServicesTest {
 protected:
  // A desktop with one spare output, DUMMY1.
  void SetUp() override {
    RandrDisplayServicesTest::SetUp();
    // A fatal failure in the base class returns from its SetUp alone, so it has to be asked for
    // here before the server is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server->leaveOneSpareOutput());
  }

  // Another client's view of DUMMY1.
  RandrState::Output dummy1() {
    // Reads the server afresh at each call and returns a copy, because the state it comes from
    // ends with this function.
    const auto state = readFromOutside(display);
    return *state.outputNamed("DUMMY1");
  }

  // An X client of the test's own, for the requests xrandr has no option for.
  void setEdid(const std::string& output) {
    auto opened = XConnection::open(display);
    auto& connection = *std::get<std::unique_ptr<XConnection>>(opened);
    const auto state = readFromOutside(display);
    const auto edid = monitorEdid();
    xcb_connection_t* x = connection.get();
    auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 4, "EDID"), nullptr);
    xcb_randr_change_output_property(x, state.outputNamed(output)->id, atom->atom, XCB_ATOM_INTEGER,
                                     8, XCB_PROP_MODE_REPLACE,
                                     static_cast<std::uint32_t>(edid.size()), edid.data());
    std::free(atom);
    // Waits until the server has handled the property change, which has no reply of its own,
    // before the connection closes.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  }
};

TEST_F(RandrSpareOutputsTest, TheOutputItUsedIsTakenAgainAfterTheDriverCallsItConnected) {
  // With one output to take, each round succeeds just when the output of the round before is
  // usable again.
  for (int cycle = 1; cycle <= 16; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    EXPECT_TRUE(services->virtualDisplaysAvailable());
    const auto id = services->createVirtual(phoneShaped(), queue, {});
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(dummy1().mark.has_value()) << "made on DUMMY1";
    EXPECT_TRUE(services->virtualDisplaysAvailable()) << "ours counts";
    services->removeVirtual(*id);
    // The probe any settings panel makes: the dummy driver now calls DUMMY1 connected.
    ASSERT_TRUE(xrandr(display, {}).has_value());
    // The output is connected but has no mark and no CRTC: nothing is shown on it, and the next
    // cycle must still accept it.
    EXPECT_TRUE(dummy1().connected);
    EXPECT_FALSE(dummy1().mark.has_value());
    EXPECT_EQ(dummy1().crtc, 0u);
  }
}

TEST_F(RandrSpareOutputsTest, AnOutputAMonitorWasPluggedIntoSinceIsNeverTaken) {
  const auto id = services->createVirtual(phoneShaped(), queue, {});
  ASSERT_TRUE(id.has_value());
  services->removeVirtual(*id);
  // Unlike the cycles above, DUMMY1 now has an EDID as well as being connected, which is what
  // marks a real monitor and rules it out.
  setEdid("DUMMY1");
  ASSERT_TRUE(xrandr(display, {}).has_value());
  ASSERT_TRUE(dummy1().edid.has_value());
  // The services learn of the EDID through an event, so the answer may change a little later than
  // the request.
  EXPECT_TRUE(becomes([&] { return !services->virtualDisplaysAvailable(); }));
  EXPECT_EQ(services->createVirtual(phoneShaped(), queue, {}), std::nullopt);
}

TEST_F(RandrSpareOutputsTest, FittingIsPossibleWhileOursHoldsTheLastOutputAndNotOnceOthersTakeIt) {
  const orva::test::LogCapture log;
  const char* none = "no output is left for a virtual display";
  const auto id = services->createVirtual(phoneShaped(), queue, {});
  ASSERT_TRUE(id.has_value());
  // Changes the services judge afresh, while ours holds the only output.
  ASSERT_TRUE(xrandr(display, {"--delmonitor", "BUSY-15"}).has_value());
  // DUMMY15 is occupied again, so the sole output not held by others is the one under our own
  // display.
  ASSERT_TRUE(xrandr(display, {"--setmonitor", "BUSY-15", "1/1x1/1+0+0", "DUMMY15"}).has_value());
  services->removeVirtual(*id);
  EXPECT_TRUE(services->virtualDisplaysAvailable());

  ASSERT_TRUE(xrandr(display, {"--setmonitor", "BUSY-1", "1/1x1/1+0+0", "DUMMY1"}).has_value());
  ASSERT_TRUE(becomes([&] { return !services->virtualDisplaysAvailable(); }));
  const auto lines = log.messages(LogCategory::screenfit);
  // Counting from the start of the test shows that the line was not logged while our own display
  // held the output, nor again for the same loss.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), none), 1)
      << "only once another program took the last output";
  EXPECT_EQ(services->createVirtual(phoneShaped(), queue, {}), std::nullopt);

  // Freeing DUMMY1 is enough for the services to offer virtual displays again, without being
  // reopened.
  ASSERT_TRUE(xrandr(display, {"--delmonitor", "BUSY-1"}).has_value());
  EXPECT_TRUE(becomes([&] { return services->virtualDisplaysAvailable(); }));
  EXPECT_TRUE(services->createVirtual(phoneShaped(), queue, {}).has_value());
}

// --- putting back only what the fit changed ---

TEST_F(RandrDisplayServicesTest, PutBackLeavesAMonitorAnotherProgramSwitchedOffDuringTheFit) {
  ASSERT_TRUE(xrandr(display, {"--addmode", "DUMMY2", "1024x768"}).has_value());
  ASSERT_TRUE(xrandr(display, {"--output", "DUMMY2", "--mode", "1024x768", "--right-of", "DUMMY0"})
                  .has_value());
  // DUMMY2 is on in this state, so the result is checked point by point instead of being compared
  // with it as a whole.
  const auto before = readFromOutside(display);
  const auto id = create();
  ASSERT_EQ(mirror(kDummy0, id), std::nullopt);
  ASSERT_TRUE(xrandr(display, {"--output", "DUMMY2", "--off"}).has_value());

  services->restorePermanent();

  const auto after = readFromOutside(display);
  const auto* dummy2 = after.outputNamed("DUMMY2");
  EXPECT_EQ(dummy2->crtc, 0u) << "DUMMY2 stays off";
  EXPECT_EQ(after.crtc(before.outputNamed("DUMMY0")->crtc)->x, 0);
  EXPECT_EQ(after.monitorNamed("ORVA"), nullptr);
  EXPECT_FALSE(after.outputNamed("DUMMY1")->mark.has_value());
  EXPECT_EQ(after.outputNamed("DUMMY1")->crtc, 0u);
  // The old screen was 1920 + 1024 = 2944 wide. With DUMMY2 off, the 1920 of DUMMY0 is all that is
  // needed.
  EXPECT_EQ(after.screen.width, 1920u) << "no wider than what still shows";
  EXPECT_EQ(after.screen.height, 1080u);
  EXPECT_EQ(after.primaryOutput, before.primaryOutput);
  EXPECT_FALSE(std::filesystem::exists(services->recordFile()));
}

TEST_F(RandrDisplayServicesTest, PutBackLeavesAMonitorAnotherProgramSwitchedOnDuringTheFit) {
  const auto id = create();
  ASSERT_EQ(mirror(kDummy0, id), std::nullopt);
  ASSERT_TRUE(xrandr(display, {"--addmode", "DUMMY2", "1024x768"}).has_value());
  // DUMMY2 goes right of the mirrored area, which is 2342 wide.
  ASSERT_TRUE(
      xrandr(display, {"--output", "DUMMY2", "--mode", "1024x768", "--pos", "2342x0"}).has_value());

  services->restorePermanent();

  const auto after = readFromOutside(display);
  const auto* dummy2 = after.outputNamed("DUMMY2");
  ASSERT_NE(dummy2->crtc, 0u) << "DUMMY2 stays on";
  EXPECT_EQ(after.crtc(dummy2->crtc)->x, 2342);
  EXPECT_EQ(after.outputNamed("DUMMY1")->crtc, 0u);
  EXPECT_EQ(after.monitorNamed("ORVA"), nullptr);
  // DUMMY2 keeps its place at 2342 although DUMMY0 ends at 1920 again, so the screen stays 2342 +
  // 1024 = 3366 wide to contain it.
  EXPECT_EQ(after.screen.width, 2342u + 1024u);
}

TEST(RandrDisplayServicesOnXvfb, OffersNoVirtualDisplays) {
  x11::test::PrivateXServer xvfb;
  ASSERT_FALSE(xvfb.displayName().empty());
  orva::test::TempDir folder;
  auto opened = RandrDisplayServices::open(xvfb.displayName(), folder.path());
  // Two outcomes are accepted: the services open but offer no virtual display, or opening fails
  // because the server lacks an extension they need.
  if (auto* services = std::get_if<std::shared_ptr<RandrDisplayServices>>(&opened)) {
    EXPECT_FALSE((*services)->virtualDisplaysAvailable());
    EXPECT_EQ((*services)->createVirtual(phoneShaped(), SerialQueue::make("qba.main"), {}),
              std::nullopt);
  } else {
    EXPECT_EQ(std::get<X11Error>(opened).kind, X11Error::Kind::missingExtension);
  }
}

}  // namespace
}  // namespace orva::x11
