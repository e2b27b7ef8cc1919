/*
 * Runs single log lines through a redaction and compares the whole resulting line, so text around
 * a hidden part has to survive unchanged. Two tests list what must be replaced: network addresses,
 * and passwords either given to the redaction or having the generated shape. The other two list
 * what must stay, from look-alikes such as times and versions to passwords with nothing in them to
 * search for. A looser pattern tends to break the second group and a stricter one the first, so a
 * change to the matching needs both.
 */
#include "panel/log_export/log_redaction.h"

#include <gmock/gmock.h>

#include <string>

namespace orva {
namespace {

struct Case {
  const char* line;
  const char* shown;
};

// The failure message carries the input line, since every case fails at this same statement.
// EXPECT rather than ASSERT lets the remaining cases run.
void expectShown(const LogRedaction& redaction, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(redaction.apply(c.line), c.shown) << c.line;
}

// A port, a zone such as %en0 and the brackets go together with the address, while a prefix length
// like "/0", a closing full stop or a following colon stays. In "::1:47800" the last part has five
// digits, too many for an IPv6 group, so it counts as a port. Hardware addresses are hidden with
// colons, hyphens or dots, and also as twelve bare hex digits.
TEST(LogRedaction, HidesEveryFormOfAnAddress) {
  expectShown(
      LogRedaction(),
      {
          {"listener ready on 192.168.1.20", "listener ready on [address]"},
          {"phone at 10.0.0.7:51234 knocked", "phone at [address] knocked"},
          {"gateway 172.16.0.1.", "gateway [address]."},
          {"route via 0.0.0.0/0 (dev eth0)", "route via [address]/0 (dev eth0)"},
          {"peer=203.0.113.9,port", "peer=[address],port"},
          {"전화 192.168.0.5에서 연결", "전화 [address]에서 연결"},
          {"public address 2001:db8:85a3::8a2e:370:7334 seen", "public address [address] seen"},
          {"full 2001:0db8:0000:0000:0000:ff00:0042:8329", "full [address]"},
          {"loopback ::1 only", "loopback [address] only"},
          {"link-local fe80::1c2b:3dff:fe4e:5f60%en0 up", "link-local [address] up"},
          {"zone in a URL fe80::1%25eth0", "zone in a URL [address]"},
          {"mapped ::ffff:192.168.1.20 came", "mapped [address] came"},
          {"door [2001:db8::5]:47801 open", "door [address] open"},
          {"door [fe80::1%wlan0]:443 open", "door [address] open"},
          {"bracketed [::1] alone", "bracketed [address] alone"},
          {"failed: fe80::1: timed out", "failed: [address]: timed out"},
          {"router aa:bb:cc:dd:ee:0f answered", "router [address] answered"},
          {"router AA-BB-CC-DD-EE-0F answered", "router [address] answered"},
          {"two 10.0.0.1 and 10.0.0.2", "two [address] and [address]"},
          {"resolved 10.0.0.1.local quickly", "resolved [address].local quickly"},
          {"router aabbccddeeff answered", "router [address] answered"},
          {"router AABB.CCDD.EEFF answered", "router [address] answered"},
          {"glued x192.168.0.12 here", "glued x[address] here"},
          {"listener ::1:47800 up", "listener [address] up"},
          {"peer fe80::1c2b:3dff:fe4e:5f60:51234 came", "peer [address] came"},
      });
}

TEST(LogRedaction, HidesTheAccessPasswordAsTypedAndNormalisedAndGeneratedShapes) {
  const LogRedaction redaction({"my Pass-word 7"});
  // Normalising drops spaces and hyphens and raises the case, so "my Pass-word 7" is also sought
  // as MYPASSWORD7. The last two cases do not match the given password at all: two hyphenated
  // groups of four capitals or digits are enough, and ABCD-EFGH shows that no digit is required.
  expectShown(redaction, {
                             {"typed my Pass-word 7 here", "typed [password] here"},
                             {"normalised MYPASSWORD7!", "normalised [password]!"},
                             {"generated K7QM-4RTX in use", "generated [password] in use"},
                             {"(ABCD-EFGH)", "([password])"},
                         });
  // A generated password in use is hidden in both forms like any other.
  expectShown(
      LogRedaction({"K7QM-4RTX"}),
      {
          {"K7QM4RTX", "[password]"},
          {"k7qm-4rtx", "k7qm-4rtx"},  // no such password, and lower case is not a generated shape
      });
}

// Look-alikes that a log needs to stay readable.
TEST(LogRedaction, LeavesTimesDatesVersionsDurationsAndWordsAlone) {
  expectShown(
      LogRedaction({"K7QM-4RTX"}),
      {
          {"2026-12-16T09:15:02.123Z default server: started",
           "2026-12-16T09:15:02.123Z default server: started"},
          {"2026-12-16T09:15:02.123456+09:00 host orva-host[812]: up",
           "2026-12-16T09:15:02.123456+09:00 host orva-host[812]: up"},
          {"at 09:15:02.123 and 12:30", "at 09:15:02.123 and 12:30"},
          {"on 2026-12-16 or 16.12.2026", "on 2026-12-16 or 16.12.2026"},
          {"version 1.4 (52), build 1.4.2", "version 1.4 (52), build 1.4.2"},
          {"took 250 ms, 1.5 s, 3.25s, 0:00:12", "took 250 ms, 1.5 s, 3.25s, 0:00:12"},
          {"oid 1.2.3.4.5 and 300.1.1.1", "oid 1.2.3.4.5 and 300.1.1.1"},
          {"std::string and Beef::cook and ::", "std::string and Beef::cook and ::"},
          {"deadbeef cafe:face long-term back-door ABCD-EFGH-JKLM",
           "deadbeef cafe:face long-term back-door ABCD-EFGH-JKLM"},
          {"frame 1920x1080 at 60 fps, 12.3/40 Mbps", "frame 1920x1080 at 60 fps, 12.3/40 Mbps"},
          {"port 47800", "port 47800"},
          {"key id 0a1b2c3d4e5f6a7b, digest 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822c",
           "key id 0a1b2c3d4e5f6a7b, digest 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822c"},
          {"group ab12:cd34 and 4:47800 left", "group ab12:cd34 and 4:47800 left"},
          {"한글과 \uFFFD 그대로", "한글과 \uFFFD 그대로"},
      });
}

TEST(LogRedaction, AnEmptyOrBlankPasswordHidesNothing) {
  // Each of these normalises to nothing, and an empty search text would match at every position.
  // The sample line holds both a hyphen and a double space, so hiding the password as typed would
  // show as well.
  for (const char* password : {"", "  ", "-"}) {
    EXPECT_EQ(LogRedaction({password}).apply("a - b  c"), "a - b  c") << '"' << password << '"';
  }
}

}  // namespace
}  // namespace orva
