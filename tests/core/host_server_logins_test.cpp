#include <gmock/gmock.h>

#include "host_server_fixture.h"
#include "protocol/connection_gate.h"

// The judge's own verdicts are tested beside it; these are the server's part in them: the keys it
// starts the judge with, and admission that the judge's throttle refuses.
namespace orva {
namespace {

using namespace std::chrono_literals;
using Entry = HostServer::Entry;
using test::HostServerTest;
using test::pairedPhone;

const Bytes kLoginExporter(32, 0xE1);
constexpr const char* kLoginAddress = "192.168.1.50";

TEST_F(HostServerTest, ThePasswordAlwaysWorksWithNoPhoneOrAnUnreadableStore) {
  const auto login = [this] {
    HelloMessage message;
    message.proof =
        QBASecurity::pairingProof(phone::cachedPasswordKey(test::kPassword), kLoginExporter);
    return OnServerQueue::verify(*server, message, kLoginExporter, kLoginAddress, Entry::lan());
  };
  startServer();
  EXPECT_EQ(login(), LoginVerdict::password());
  server.reset();
  settle();
  startServerWithUnreadableStore(-25293);
  EXPECT_EQ(login(), LoginVerdict::password());
}

// --- the failed-login throttle at admission ---

// Two phones paired ("aa" with key 01…, "bb" with key 02…).
class LoginThrottling : public HostServerTest {
 protected:
  void SetUp() override { startServer({pairedPhone("aa", 1), pairedPhone("bb", 2)}); }

  void failFrom(const std::string& remote, const Entry& entry, int times) {
    HelloMessage unknown;
    unknown.deviceID = "zz";
    unknown.proof = QBASecurity::pairingProof(Bytes(32, 7), kLoginExporter);
    for (int failure = 0; failure < times; ++failure) {
      OnServerQueue::verify(*server, unknown, kLoginExporter, remote, entry);
    }
  }
  bool admits(const std::string& host, const Entry& entry) {
    return OnServerQueue::admits(*server, *connectionFrom(host), entry);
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
  OnServerQueue::openInternet(*server, true);
  failFrom(ConnectionGate::limitKey("2001:db8:1:2::10"), Entry::wan(), 10);
  EXPECT_FALSE(admits("2001:db8:1:2::99", Entry::wan()));
  EXPECT_TRUE(admits("2001:db8:1:3::99", Entry::wan()));
}

}  // namespace
}  // namespace orva
