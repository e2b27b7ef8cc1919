// Who may start a handshake, judged over the pairing desk and the relay the server reads, with no
// server or listeners: the way in must be open, a local-network peer must be local, and a key the
// failed-login throttle blocks is refused.
#include "core/server_admission.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "fake_connection.h"
#include "pairing_desk_fixture.h"
#include "protocol/connection_gate.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Entry = SessionEntry;
using test::pairedPhone;

const Bytes kLoginExporter(32, 0xE1);
constexpr const char* kLoginAddress = "192.168.1.50";

class ServerAdmissionTest : public test::PairingDeskTest {
 protected:
  // Whether a connection from `host` is let in on that entry; its place is given back at once.
  bool admits(const std::string& host, const Entry& entry) {
    auto connection = std::make_shared<test::FakeConnection>(queue);
    connection->setRemoteEndpoint({host, 50000});
    return onDesk([&] {
      const auto admitted = admission.admit(*connection, entry, sessions);
      if (admitted) admission.finish(admitted->id);
      return admitted.has_value();
    });
  }
  LoginVerdict login(const HelloMessage& hello, const std::string& limitKey, const Entry& entry) {
    return onDesk([&] { return admission.judge().verify(hello, kLoginExporter, limitKey, entry); });
  }

  ServerAdmission admission{*desk, relay, clock, [] { return std::vector<LocalSubnet>{}; }};
  SessionRegistry sessions;
};

TEST_F(ServerAdmissionTest, ThePasswordAlwaysWorksWithNoPhoneOrAnUnreadableStore) {
  HelloMessage message;
  message.proof = QBASecurity::pairingProof(phone::cachedPasswordKey(kPassword), kLoginExporter);
  load({});
  EXPECT_EQ(login(message, kLoginAddress, Entry::lan()), LoginVerdict::password());
  loadUnreadable(-25293);
  EXPECT_EQ(login(message, kLoginAddress, Entry::lan()), LoginVerdict::password());
}

TEST_F(ServerAdmissionTest, QuiescingRefusesEveryoneUntilItEnds) {
  load({});
  EXPECT_TRUE(admits("192.168.1.20", Entry::lan()));
  onDesk([&] { admission.judge().quiesce(); });
  EXPECT_FALSE(admits("192.168.1.20", Entry::lan()));
  onDesk([&] { admission.judge().endQuiesce(); });
  EXPECT_TRUE(admits("192.168.1.20", Entry::lan()));
}

// --- which ways in are open ---

struct AdmissionCase {
  const char* name;
  const char* host;
  Entry entry;
  bool wanOpen;
  bool punchOpen;
  bool admitted;
};

class Admission : public ServerAdmissionTest, public testing::WithParamInterface<AdmissionCase> {};

TEST_P(Admission, LetsInOnlyThroughOpenEntriesAndLocalPeersLocally) {
  load({});
  openInternet(GetParam().wanOpen);
  openPunching(GetParam().punchOpen);
  EXPECT_EQ(admits(GetParam().host, GetParam().entry), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Admission,
    testing::Values(
        AdmissionCase{"PrivateOnLan", "192.168.7.7", Entry::lan(), false, false, true},
        AdmissionCase{"PublicOnLan", "203.0.113.9", Entry::lan(), true, true, false},
        AdmissionCase{"LinkLocalV6OnLan", "fe80::1%eth0", Entry::lan(), false, false, true},
        AdmissionCase{"UnknownPeerOnLan", "", Entry::lan(), false, false, false},
        AdmissionCase{"WanClosed", "203.0.113.9", Entry::wan(), false, true, false},
        AdmissionCase{"WanOpen", "203.0.113.9", Entry::wan(), true, false, true},
        AdmissionCase{"PunchClosed", "203.0.113.9", Entry::punched("aa"), true, false, false},
        AdmissionCase{"PunchOpen", "203.0.113.9", Entry::punched("aa"), false, true, true},
        AdmissionCase{"QRDoorWithoutWindow", "203.0.113.9", Entry::qrDoor("t"), true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the failed-login throttle at admission ---

// Two phones paired ("aa" with key 01…, "bb" with key 02…).
class LoginThrottling : public ServerAdmissionTest {
 protected:
  void SetUp() override { load({pairedPhone("aa", 1), pairedPhone("bb", 2)}); }

  void failFrom(const std::string& limitKey, const Entry& entry, int times) {
    HelloMessage unknown;
    unknown.deviceID = "zz";
    unknown.proof = QBASecurity::pairingProof(Bytes(32, 7), kLoginExporter);
    for (int failure = 0; failure < times; ++failure) login(unknown, limitKey, entry);
  }
};

TEST_F(LoginThrottling, TenFailuresInAMinuteBlockThatKeyUntilTheOldestIsAMinuteOld) {
  failFrom("192.168.1.50", Entry::lan(), 1);
  clock->advance(30s);
  failFrom("192.168.1.50", Entry::lan(), 8);
  EXPECT_TRUE(admits("192.168.1.50", Entry::lan())) << "nine failures do not block";
  failFrom("192.168.1.50", Entry::lan(), 1);
  EXPECT_FALSE(admits("192.168.1.50", Entry::lan()));
  EXPECT_TRUE(admits("192.168.1.51", Entry::lan())) << "other keys are not affected";

  clock->advance(29s);
  EXPECT_FALSE(admits("192.168.1.50", Entry::lan()));
  clock->advance(1s);  // the first failure is now a minute old: nine remain
  EXPECT_TRUE(admits("192.168.1.50", Entry::lan()));
}

TEST_F(LoginThrottling, OutsideAnIPv6NetworkIsBlockedAsAWhole) {
  openInternet(true);
  failFrom(ConnectionGate::limitKey("2001:db8:1:2::10"), Entry::wan(), 10);
  EXPECT_FALSE(admits("2001:db8:1:2::99", Entry::wan()));
  EXPECT_TRUE(admits("2001:db8:1:3::99", Entry::wan()));
}

}  // namespace
}  // namespace orva
