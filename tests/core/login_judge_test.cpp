#include "core/login_judge.h"

#include <gmock/gmock.h>

#include "pairing_desk_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Entry = SessionEntry;
using test::pairedPhone;
using test::PairingDeskTest;

const char* const kVersionNotice =
    "Mac 앱과 아이폰 앱의 버전이 맞지 않습니다. 두 앱을 같은 버전으로 맞춰 주세요.";
const char* const kOutsideOffNotice = "Mac에서 밖에서 연결을 껐습니다.";
const char* const kFailureNotice = "인증에 실패했습니다.";
const char* const kUnregisteredNotice =
    "이 아이폰은 Mac에 등록되어 있지 않습니다. 다시 연결해 비밀번호를 입력하세요.";
const char* const kPasswordNotice =
    "인증에 실패했습니다. Mac 메뉴 막대의 ORVA 아이콘에서 '새 아이폰 등록'을 누른 뒤 다시 "
    "연결하세요.";
const char* const kUsedQRNotice =
    "이 QR은 이미 썼거나 시간이 지났어요. 컴퓨터에서 새 QR을 띄운 뒤 다시 찍어 주세요.";

const Bytes kExporter(32, 0xE1);
const Bytes kOtherExporter(32, 0xE2);
constexpr const char* kRemote = "192.168.1.50";

// Which key a hello's proof is made with.
enum class ProvedKey { phoneA, phoneB, password, none };

struct VerdictCase {
  const char* name;
  Entry entry;
  std::string deviceID;
  ProvedKey key;
  std::size_t proofLength = 32;
  bool hasExporter = true;
  bool proofOverOtherExporter = false;
  bool wanOpen = true;
  bool punchOpen = true;
  bool outsideTurnedOff = false;
  LoginVerdict expected = LoginVerdict::password();
  bool failureCounted = false;
};

// Two phones paired ("aa" with key 01…, "bb" with key 02…) and no pairing window.
class LoginVerdicts : public test::PairingDeskTest,
                      public testing::WithParamInterface<VerdictCase> {
 protected:
  void SetUp() override { load({pairedPhone("aa", 1), pairedPhone("bb", 2)}); }

  static HelloMessage hello(std::string deviceID, const Bytes& key, const Bytes& exporter,
                            std::size_t proofLength = 32) {
    HelloMessage message;
    message.deviceName = "폰";
    message.deviceID = std::move(deviceID);
    message.proof = QBASecurity::pairingProof(key, exporter);
    message.proof.resize(proofLength, 0x00);
    return message;
  }

  static Bytes keyFor(ProvedKey key) {
    switch (key) {
      case ProvedKey::phoneA: return Bytes(32, 1);
      case ProvedKey::phoneB: return Bytes(32, 2);
      case ProvedKey::password: return phone::cachedPasswordKey(kPassword);
      case ProvedKey::none: return Bytes(32, 0);
    }
    return {};
  }

  LoginVerdict passwordLogin(const Entry& entry = Entry::lan()) {
    return verify(hello("", keyFor(ProvedKey::password), kExporter), kExporter, kRemote, entry);
  }
};

TEST_P(LoginVerdicts, JudgeTheProofAndCountOnlyThePhonesFaults) {
  const auto& tc = GetParam();
  openInternet(tc.wanOpen);
  openPunching(tc.punchOpen);
  if (tc.outsideTurnedOff) turnOutsideOff();

  const Bytes& proofExporter = tc.proofOverOtherExporter ? kOtherExporter : kExporter;
  const auto message = hello(tc.deviceID, keyFor(tc.key), proofExporter, tc.proofLength);
  const std::optional<Bytes> exporter =
      tc.hasExporter ? std::optional<Bytes>(kExporter) : std::nullopt;

  EXPECT_EQ(verify(message, exporter, kRemote, tc.entry), tc.expected);
  EXPECT_EQ(failuresOf(kRemote), tc.failureCounted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginVerdicts,
    testing::Values(VerdictCase{.name = "DeviceKey",
                                .entry = Entry::lan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .expected = LoginVerdict::device("aa")},
                    VerdictCase{.name = "SecondDeviceKey",
                                .entry = Entry::lan(),
                                .deviceID = "bb",
                                .key = ProvedKey::phoneB,
                                .expected = LoginVerdict::device("bb")},
                    VerdictCase{.name = "ProofOf31Bytes",
                                .entry = Entry::lan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .proofLength = 31,
                                .expected = LoginVerdict::reject(kVersionNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "ProofOf33Bytes",
                                .entry = Entry::lan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .proofLength = 33,
                                .expected = LoginVerdict::reject(kVersionNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "NoExporter",
                                .entry = Entry::lan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .hasExporter = false,
                                .expected = LoginVerdict::reject(kVersionNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "AnotherPhonesKey",
                                .entry = Entry::lan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneB,
                                .expected = LoginVerdict::reject(kUnregisteredNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "UnknownDevice",
                                .entry = Entry::lan(),
                                .deviceID = "zz",
                                .key = ProvedKey::phoneA,
                                .expected = LoginVerdict::reject(kUnregisteredNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "ProofOfAnotherConnection",
                                .entry = Entry::lan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .proofOverOtherExporter = true,
                                .expected = LoginVerdict::reject(kUnregisteredNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "PasswordWithoutWindow",
                                .entry = Entry::lan(),
                                .deviceID = "",
                                .key = ProvedKey::password,
                                .expected = LoginVerdict::reject(kPasswordNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "PasswordFromTheInternet",
                                .entry = Entry::wan(),
                                .deviceID = "",
                                .key = ProvedKey::password,
                                .expected = LoginVerdict::reject(kFailureNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "DeviceKeyFromTheInternet",
                                .entry = Entry::wan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .expected = LoginVerdict::device("aa")},
                    VerdictCase{.name = "InternetClosed",
                                .entry = Entry::wan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .wanOpen = false,
                                .expected = LoginVerdict::reject("")},
                    VerdictCase{.name = "InternetTurnedOff",
                                .entry = Entry::wan(),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .outsideTurnedOff = true,
                                .expected = LoginVerdict::reject(kOutsideOffNotice)},
                    VerdictCase{.name = "PunchClosed",
                                .entry = Entry::punched("aa"),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .punchOpen = false,
                                .expected = LoginVerdict::reject("")},
                    VerdictCase{.name = "PunchTurnedOff",
                                .entry = Entry::punched("aa"),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .outsideTurnedOff = true,
                                .expected = LoginVerdict::reject(kOutsideOffNotice)},
                    VerdictCase{.name = "PunchedForAnotherPhone",
                                .entry = Entry::punched("bb"),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .expected = LoginVerdict::reject(kFailureNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "PunchedDeviceKey",
                                .entry = Entry::punched("aa"),
                                .deviceID = "aa",
                                .key = ProvedKey::phoneA,
                                .expected = LoginVerdict::device("aa")},
                    VerdictCase{.name = "QRDoorForAnotherTicket",
                                .entry = Entry::qrDoor("ticket-1"),
                                .deviceID = "ticket-2",
                                .key = ProvedKey::none,
                                .expected = LoginVerdict::reject(kFailureNotice),
                                .failureCounted = true},
                    VerdictCase{.name = "QRDoorWithoutWindow",
                                .entry = Entry::qrDoor("ticket-1"),
                                .deviceID = "ticket-1",
                                .key = ProvedKey::none,
                                .expected = LoginVerdict::reject(kUsedQRNotice)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginVerdicts, ThePasswordWorksOnlyWhilePairingIsOpen) {
  EXPECT_EQ(passwordLogin(), LoginVerdict::reject(kPasswordNotice));
  onDesk([&] { desk->openPairing(); });
  EXPECT_EQ(passwordLogin(), LoginVerdict::password());
  // Asleep past the window's end: the uptime timer has not run, the date says closed.
  clock->sleep(10min);
  EXPECT_EQ(passwordLogin(), LoginVerdict::reject(kPasswordNotice));
}

TEST_F(LoginVerdicts, AnEarlierTicketsIDHearsTheCodeIsSpentAndCountsNothing) {
  onDesk([&] { desk->renewQR(); });
  const auto first = openQR();
  ASSERT_TRUE(first.has_value());
  onDesk([&] { desk->renewQR(); });
  const auto message = hello(first->id, first->key, kExporter);
  EXPECT_EQ(verify(message, kExporter, kRemote, Entry::lan()), LoginVerdict::reject(kUsedQRNotice));
  EXPECT_EQ(failuresOf(kRemote), 0u);
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "QR ticket refused (used, replaced or timed out)"));
}

TEST_F(LoginVerdicts, OnlyTheLatestFourTicketIDsAreRecognised) {
  std::vector<QRWindow::Open> windows;
  for (int window = 0; window < 5; ++window) {
    onDesk([&] { desk->renewQR(); });
    windows.push_back(*openQR());
  }
  // The first ticket's id is forgotten: it reads as an unknown phone.
  EXPECT_EQ(
      verify(hello(windows[0].id, windows[0].key, kExporter), kExporter, kRemote, Entry::lan()),
      LoginVerdict::reject(kUnregisteredNotice));
  EXPECT_EQ(
      verify(hello(windows[1].id, windows[1].key, kExporter), kExporter, kRemote, Entry::lan()),
      LoginVerdict::reject(kUsedQRNotice));
}

TEST_F(LoginVerdicts, AWrongTicketProofCountsAFailure) {
  onDesk([&] { desk->renewQR(); });
  const auto open = openQR();
  ASSERT_TRUE(open.has_value());
  const auto message = hello(open->id, Bytes(32, 9), kExporter);
  EXPECT_EQ(verify(message, kExporter, kRemote, Entry::qrDoor(open->id)),
            LoginVerdict::reject(kFailureNotice));
  EXPECT_EQ(failuresOf(kRemote), 1u);
}

TEST_F(LoginVerdicts, AQRDoorLoginLendsTheTicket) {
  onDesk([&] { desk->renewQR(); });
  const auto open = openQR();
  ASSERT_TRUE(open.has_value());
  const auto verdict =
      verify(hello(open->id, open->key, kExporter), kExporter, kRemote, Entry::qrDoor(open->id));
  EXPECT_EQ(verdict, LoginVerdict::ticket(QRWindow::Taken{open->generation}));
  settle();
  ASSERT_TRUE(lastState().qr.has_value());
  EXPECT_TRUE(lastState().qr->inUse);
}

TEST_F(LoginVerdicts, DeviceKeysFollowTheListOrder) {
  const auto keys = onDesk([&] { return desk->deviceKeys(); });
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].identity, "qba-d:aa");
  EXPECT_EQ(keys[0].key, Bytes(32, 1));
  EXPECT_EQ(keys[1].identity, "qba-d:bb");
  EXPECT_EQ(keys[1].key, Bytes(32, 2));
}

// --- proofs for another protocol version ---

TEST_F(LoginVerdicts, ProvesAnswersWithoutCountingOrChangingAnything) {
  const auto good = hello("aa", Bytes(32, 1), kExporter);
  EXPECT_TRUE(proves(good, kExporter, Entry::lan()));
  EXPECT_TRUE(proves(good, kExporter, Entry::wan())) << "a closed entry plays no part";
  EXPECT_TRUE(proves(good, kExporter, Entry::punched("aa")));
  EXPECT_FALSE(proves(good, kExporter, Entry::punched("bb")));
  EXPECT_FALSE(proves(good, std::nullopt, Entry::lan()));
  EXPECT_FALSE(proves(hello("aa", Bytes(32, 2), kExporter), kExporter, Entry::lan()));
  EXPECT_FALSE(
      proves(hello("", phone::cachedPasswordKey(kPassword), kExporter), kExporter, Entry::lan()))
      << "the password key is not a key a phone holds";
  EXPECT_EQ(failuresOf(kRemote), 0u);
}

// --- last seen ---

TEST_F(PairingDeskTest, LastSeenIsWrittenAtMostOnceADayUnlessTheNameChanges) {
  load({pairedPhone("aa", 1, "폰")});
  const auto login = [this](const std::string& name) {
    HelloMessage message;
    message.deviceName = name;
    message.deviceID = "aa";
    message.proof = QBASecurity::pairingProof(Bytes(32, 1), kExporter);
    EXPECT_EQ(verify(message, kExporter, kRemote, Entry::lan()), LoginVerdict::device("aa"));
    settle();
  };

  login("폰");  // never seen before: written
  EXPECT_EQ(savedCount(), 1u);
  ASSERT_EQ(saved.back().size(), 1u);
  EXPECT_EQ(saved.back().front().lastSeen, clock->now());

  clock->advance(23h);
  const std::size_t statesBefore = stateCount();
  login("폰");  // within a day, same name: published, not written
  EXPECT_EQ(savedCount(), 1u);
  EXPECT_GT(stateCount(), statesBefore);
  EXPECT_EQ(lastState().devices.front().lastSeen, clock->now());

  login("새 이름");  // a new name is written at once
  EXPECT_EQ(savedCount(), 2u);
  EXPECT_EQ(saved.back().front().name, "새 이름");

  clock->advance(24h);
  login("새 이름");
  EXPECT_EQ(savedCount(), 3u);
}

}  // namespace
}  // namespace orva
