#include "platform/clipboard/qt_pasteboard.h"

#include <gmock/gmock.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qt_test_application.h"

namespace orva {
namespace {

using testing::Contains;
using testing::Not;

constexpr const char* kHint = QtPasteboard::kPasswordManagerHint;
const std::string kText = "안녕하세요, clipboard ✓\nsecond line\ttab";

struct ToolRun {
  bool finished = false;
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// xclip on the test's X server, with the event loop running meanwhile: reading the clipboard
// waits for the owner's answer, and the owner may be this very program.
ToolRun xclip(const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  if (arguments.contains("-i")) {
    // The copy that keeps serving the selection stays behind and must not hold our pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
  }
  process.start("xclip", arguments);
  if (!process.waitForStarted()) return {};
  process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  ToolRun run;
  run.finished = test::runEventLoopUntil([&] { return process.state() == QProcess::NotRunning; });
  if (!run.finished) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitCode();
  run.output = process.readAllStandardOutput().toStdString();
  run.errors = process.readAllStandardError().toStdString();
  return run;
}

std::string readClipboard(const std::string& target) {
  const ToolRun run =
      xclip({"-o", "-selection", "clipboard", "-t", QString::fromStdString(target)});
  EXPECT_TRUE(run.finished && run.exitCode == 0) << target << ": " << run.errors;
  return run.output;
}

std::vector<std::string> offeredTargets() {
  std::vector<std::string> targets;
  const std::string all = readClipboard("TARGETS");
  for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
    end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) targets.push_back(all.substr(start, end - start));
  }
  return targets;
}

// The test's own view of the X server's selections, next to the application's.
class SelectionProbe {
 public:
  SelectionProbe() : connection_(xcb_connect(test::qtTestDisplay().c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = atom("CLIPBOARD");
  }
  ~SelectionProbe() { xcb_disconnect(connection_); }

  xcb_window_t clipboardOwner() {
    auto* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
  }

  // Takes the primary selection: the server tells every watcher of selections in order, so once
  // the application has heard of this, it has heard of every clipboard change before it.
  void claimPrimary() {
    xcb_set_selection_owner(connection_, window_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
  }

  xcb_connection_t* connection_;
  xcb_window_t window_;
  xcb_atom_t clipboard_;
};

class QtPasteboardTest : public testing::Test {
 protected:
  // Every test starts from an empty clipboard, with the application's notices of the change
  // behind it: a late one would look like a change made during the test.
  void SetUp() override {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &context_,
                     [this](QClipboard::Mode mode) {
                       if (mode == QClipboard::Selection) ++primaryChanges_;
                     });
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    ASSERT_NO_FATAL_FAILURE(catchUpWithTheServer());
    pasteboard_ = std::make_unique<QtPasteboard>();
  }

  void catchUpWithTheServer() {
    const int before = primaryChanges_;
    probe_.claimPrimary();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return primaryChanges_ != before; }));
  }

  // Another program copies `text` offered under `target` (xclip's default: X's UTF-8 string).
  void copyElsewhere(const std::string& text, const std::string& target = "UTF8_STRING") {
    const auto before = pasteboard_->changeCount();
    const xcb_window_t ownerBefore = probe_.clipboardOwner();
    const ToolRun run =
        xclip({"-i", "-selection", "clipboard", "-t", QString::fromStdString(target)}, text);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.errors;
    // xclip takes the selection in a copy of itself after its first process has ended.
    ASSERT_TRUE(test::runEventLoopUntil([&] {
      const xcb_window_t owner = probe_.clipboardOwner();
      return owner != XCB_NONE && owner != ownerBefore;
    }));
    ASSERT_NO_FATAL_FAILURE(catchUpWithTheServer());
    ASSERT_NE(pasteboard_->changeCount(), before) << "the change never reached the application";
  }

  QObject context_;
  int primaryChanges_ = 0;
  SelectionProbe probe_;
  std::unique_ptr<QtPasteboard> pasteboard_;
};

TEST_F(QtPasteboardTest, AnEmptyClipboardOffersNoTypesAndNoText) {
  EXPECT_THAT(pasteboard_->types(), testing::IsEmpty());
  EXPECT_EQ(pasteboard_->plainText(), std::nullopt);
}

// Other programs ask for text under different names; each must get the same UTF-8 bytes.
TEST_F(QtPasteboardTest, OtherProgramsReadWrittenTextUnderEveryTextTarget) {
  pasteboard_->setPlainText(kText, false);
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
    EXPECT_EQ(readClipboard(target), kText) << target;
  }
  EXPECT_EQ(pasteboard_->plainText(), kText);
}

TEST_F(QtPasteboardTest, OnlyConcealedTextCarriesThePasswordManagerHint) {
  struct Case {
    bool concealed;
    bool hinted;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.concealed ? "concealed" : "plain");
    pasteboard_->setPlainText(kText, c.concealed);
    const auto targets = offeredTargets();
    EXPECT_THAT(targets, Contains("text/plain;charset=utf-8"));
    EXPECT_EQ(std::find(targets.begin(), targets.end(), kHint) != targets.end(), c.hinted);
    EXPECT_EQ(std::ranges::count(pasteboard_->types(), kHint), c.hinted ? 1 : 0);
    if (c.hinted) {
      EXPECT_EQ(readClipboard(kHint), "secret");
    }
    EXPECT_EQ(readClipboard("UTF8_STRING"), kText);  // the secret is still pasteable
  }
}

// A session notes the count right after writing the phone's text, so that it does not send that
// text back: the count must move with the write and then stay, also once other programs read it.
TEST_F(QtPasteboardTest, OwnWriteMovesTheCountOnceAndOnlyOnce) {
  const auto before = pasteboard_->changeCount();
  pasteboard_->setPlainText(kText, false);
  const auto written = pasteboard_->changeCount();
  EXPECT_GT(written, before);

  ASSERT_NO_FATAL_FAILURE(catchUpWithTheServer());
  EXPECT_EQ(pasteboard_->changeCount(), written);
  EXPECT_EQ(readClipboard("UTF8_STRING"), kText);
  EXPECT_EQ(pasteboard_->changeCount(), written);

  pasteboard_->setPlainText("again", false);
  EXPECT_GT(pasteboard_->changeCount(), written);
}

TEST_F(QtPasteboardTest, SeesEveryCopyOfAnotherProgram) {
  ASSERT_NO_FATAL_FAILURE(copyElsewhere(kText));
  EXPECT_EQ(pasteboard_->plainText(), kText);
  EXPECT_THAT(pasteboard_->types(), Contains("text/plain"));
  EXPECT_THAT(pasteboard_->types(), Not(Contains(kHint)));
  const auto first = pasteboard_->changeCount();

  ASSERT_NO_FATAL_FAILURE(copyElsewhere("두 번째"));
  EXPECT_GT(pasteboard_->changeCount(), first);
  EXPECT_EQ(pasteboard_->plainText(), "두 번째");
}

TEST_F(QtPasteboardTest, SeesTheMarkersAnotherProgramOffers) {
  ASSERT_NO_FATAL_FAILURE(copyElsewhere("secret", kHint));
  EXPECT_THAT(pasteboard_->types(), Contains(kHint));
  EXPECT_EQ(pasteboard_->plainText(), std::nullopt);  // offered as a marker only, not as text
}

TEST_F(QtPasteboardTest, OwnWriteReplacesAnotherProgramsContents) {
  ASSERT_NO_FATAL_FAILURE(copyElsewhere("from elsewhere"));
  pasteboard_->setPlainText(kText, true);
  EXPECT_EQ(pasteboard_->plainText(), kText);
  EXPECT_THAT(pasteboard_->types(), Contains(kHint));
  EXPECT_EQ(readClipboard("UTF8_STRING"), kText);
}

// A phone's text may be set before the event loop has heard of a copy made just before it. Qt
// would claim the clipboard with an older time than that copy's, and the server would keep the
// copy: the write must win all the same.
TEST_F(QtPasteboardTest, OwnWriteWinsOverACopyTheApplicationHasNotHeardOfYet) {
  ASSERT_NO_FATAL_FAILURE(copyElsewhere("from elsewhere"));
  const xcb_window_t ownerBefore = probe_.clipboardOwner();
  // Without the event loop: the application must not learn of this copy before writing.
  QProcess copier;
  copier.setStandardOutputFile(QProcess::nullDevice());
  copier.start("xclip", {"-i", "-selection", "clipboard"});
  ASSERT_TRUE(copier.waitForStarted());
  copier.write("newer elsewhere");
  ASSERT_TRUE(copier.waitForBytesWritten());
  copier.closeWriteChannel();
  ASSERT_TRUE(copier.waitForFinished());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (probe_.clipboardOwner() == ownerBefore) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "xclip never took the clipboard";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  pasteboard_->setPlainText(kText, false);
  EXPECT_EQ(readClipboard("UTF8_STRING"), kText);
  EXPECT_EQ(pasteboard_->plainText(), kText);
}

}  // namespace
}  // namespace orva
