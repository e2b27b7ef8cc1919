/*
 * Checks the text side of finding and driving a router, on strings written out in the tests. The
 * cases follow the course of a conversation: the search request goes out, location() picks the
 * description's address from an answer, and gateway() takes the service, the control URL and the
 * UDN from that description. envelope() then words a SOAP call to the control URL, and value() and
 * errorCode() read the reply. What a router sends may be malformed, so many cases expect an empty
 * result instead of a guess.
 */
#include "nat/upnp.h"

#include <gmock/gmock.h>

namespace orva {
namespace {

using testing::Optional;

// For literals known to parse: the result is dereferenced without a check.
net::Url url(std::string_view text) { return *net::Url::parse(text); }

// The lines with their breaks take 21 + 28 + 22 + 7 + 57 bytes, and the empty line that ends the
// request 2 more: 137.
TEST(UPnPSearchRequest, IsTheIgdSearchOf137Bytes) {
  EXPECT_EQ(UPnP::searchRequest.size(), 137u);
  EXPECT_TRUE(UPnP::searchRequest.ends_with("\r\n\r\n"));
  EXPECT_EQ(UPnP::searchRequest,
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 2\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
}

// MX is the number of seconds over which devices may spread their answers; a search sent to one
// host needs less of it than a multicast.
TEST(UPnPSearchRequest, UnicastNamesTheHostAndWaitsOneSecond) {
  EXPECT_EQ(UPnP::unicastSearchRequest("192.168.0.1"),
            "M-SEARCH * HTTP/1.1\r\nHOST: 192.168.0.1:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 1\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
}

// Without a location the answer must yield none. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct LocationCase {
  const char* name;
  std::string answer;
  std::optional<std::string> location;
};

class UPnPLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(UPnPLocation, ReadsTheFirstLocationLine) {
  const auto found = UPnP::location(GetParam().answer);
  if (GetParam().location) {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->text, *GetParam().location);
  } else {
    // The streamed text is evaluated only when the expectation fails, that is, when found does
    // hold a value.
    EXPECT_FALSE(found.has_value()) << found->text;
  }
}

// Stops before the empty line that ends the headers, so that each case can append its own.
const std::string kStatus =
    "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, UPnPLocation,
    testing::Values(
        LocationCase{"MixedCase",
                     kStatus + "Location: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n",
                     "http://192.168.1.1:5000/rootDesc.xml"},
        LocationCase{"UpperCase", kStatus + "LOCATION:http://192.168.1.1/d.xml\r\n",
                     "http://192.168.1.1/d.xml"},
        LocationCase{"BlankBeforeColon", kStatus + "Location : http://192.168.1.1/d.xml\r\n",
                     std::nullopt},
        LocationCase{"PortKeptAfterFirstColon", "LOCATION: \t http://10.0.0.1:1780/x.xml \r\n",
                     "http://10.0.0.1:1780/x.xml"},
        LocationCase{"UnparsableFirstLineEndsTheRead",
                     "LOCATION: not a url\r\nLOCATION: http://192.168.1.1/d.xml\r\n", std::nullopt},
        LocationCase{"OtherLineBreaks",
                     "HTTP/1.1 200 OK\xE2\x80\xA8LOCATION: http://192.168.1.1/d.xml\x0b",
                     "http://192.168.1.1/d.xml"},
        LocationCase{"ColonAtStartFormsNoName", ":LOCATION: http://192.168.1.1/d.xml\r\n",
                     std::nullopt},
        LocationCase{"NotUtf8", kStatus + "LOCATION: http://192.168.1.1/d.xml\r\n\xFF\r\n",
                     std::nullopt},
        LocationCase{"NoLocation", kStatus + "\r\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// head stands before the devices, directly under the root, which is where URLBase belongs.
std::string description(const std::string& devices, const std::string& head = "") {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + head +
         devices + "</root>";
}

// Both values go in unescaped, so they must not contain markup characters.
std::string service(const std::string& type, const std::string& control) {
  return "<service><serviceType>" + type + "</serviceType><serviceId>x</serviceId><controlURL>" +
         control + "</controlURL></service>";
}

// kIp and kIp2 differ only in the version at the end, which must not matter to the choice of
// service.
const std::string kIp = "urn:schemas-upnp-org:service:WANIPConnection:1";
const std::string kIp2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
const std::string kPpp = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// The blanks and the line break around the UDN are trimmed: " uuid:ppp \n" is read as "uuid:ppp".
TEST(UPnPDescription, TakesThePppServiceWhenItIsTheOnlyOne) {
  const auto found = UPnP::gateway(description("<device><UDN> uuid:ppp \n</UDN><serviceList>" +
                                               service(kPpp, "/ppp") + "</serviceList></device>"),
                                   url("http://192.168.1.1:5000/rootDesc.xml"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->serviceType, kPpp);
  EXPECT_EQ(found->controlURL.text, "http://192.168.1.1:5000/ppp");
  EXPECT_EQ(found->udn, "uuid:ppp");
}

// The IP service wins although the PPP service is listed before it. The relative "ctl/IPConn"
// replaces the last part of /desc/root.xml and becomes /desc/ctl/IPConn. The UDN is that of the
// outermost device, not of the one that holds the service.
TEST(UPnPDescription, PrefersTheIpServiceOfAnyVersionAtAnyDepth) {
  // As routers nest it: the root device, a WAN device, a WAN connection device.
  const auto nested =
      "<device><UDN>uuid:root</UDN><deviceList><device><UDN>uuid:wan</UDN>"
      "<deviceList><device><UDN>uuid:conn</UDN><serviceList>" +
      service(kPpp, "/ppp") + service(kIp2, "ctl/IPConn") +
      "</serviceList></device></deviceList></device></deviceList></device>";
  const auto found =
      UPnP::gateway(description(nested), url("http://192.168.1.1:5000/desc/root.xml"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->serviceType, kIp2);
  EXPECT_EQ(found->controlURL.text, "http://192.168.1.1:5000/desc/ctl/IPConn");
  EXPECT_EQ(found->udn, "uuid:root");
}

TEST(UPnPDescription, UrlBaseDecidesWhereARelativeControlUrlPoints) {
  const auto found =
      UPnP::gateway(description("<device><UDN>uuid:a</UDN><serviceList>" +
                                    service(kIp, "/upnp/control/WANIP") + "</serviceList></device>",
                                "<URLBase>http://10.0.0.1:1780</URLBase>"),
                    url("http://192.168.1.1:5000/rootDesc.xml"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->controlURL.text, "http://10.0.0.1:1780/upnp/control/WANIP");
  EXPECT_EQ(found->controlURL.host, "10.0.0.1");
}

// Element names are compared with their prefix and no namespace is resolved, so "d:root" is not
// "root" and the description gives no gateway.
TEST(UPnPDescription, NamesArriveAsWrittenPrefixesIncluded) {
  const auto prefixed =
      "<?xml version=\"1.0\"?><d:root xmlns:d=\"urn:schemas-upnp-org:device-1-0\">"
      "<d:device><d:UDN>uuid:p</d:UDN><d:serviceList><d:service><d:serviceType>" +
      kIp +
      "</d:serviceType><d:controlURL>/c</d:controlURL></d:service>"
      "</d:serviceList></d:device></d:root>";
  EXPECT_FALSE(UPnP::gateway(prefixed, url("http://192.168.1.1/")).has_value());
}

// Each description lacks one requirement: a UDN, any service, a WAN connection service, closed
// tags, valid UTF-8.
TEST(UPnPDescription, GivesNothingForWhatIsNoUsableRouter) {
  const auto base = url("http://192.168.1.1/");
  const auto withIp = service(kIp, "/c");
  EXPECT_FALSE(UPnP::gateway(
      description("<device><serviceList>" + withIp + "</serviceList></device>"), base))
      << "no UDN";
  EXPECT_FALSE(UPnP::gateway(description("<device><UDN>uuid:a</UDN></device>"), base))
      << "no services";
  EXPECT_FALSE(
      UPnP::gateway(description("<device><UDN>uuid:a</UDN><serviceList>" +
                                service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3") +
                                "</serviceList></device>"),
                    base))
      << "no WAN connection";
  EXPECT_FALSE(UPnP::gateway("<root><device><UDN>uuid:a</UDN>" + withIp, base)) << "malformed";
  // The byte 0xC0 cannot occur in valid UTF-8, so the description is refused although its
  // structure is complete.
  EXPECT_FALSE(UPnP::gateway(description("<device><UDN>uuid:\xC0\xAF</UDN><serviceList>" + withIp +
                                         "</serviceList></device>"),
                             base))
      << "not UTF-8";
}

// The reference stays in the UDN as the four characters "&x;". Were it expanded, a router's
// description could pull a local file into the result.
TEST(UPnPDescription, ExpandsNoEntityARouterDeclares) {
  const auto withEntity =
      "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<root><device><UDN>uuid:&x;</UDN><serviceList>" +
      service(kIp, "/c") + "</serviceList></device></root>";
  const auto found = UPnP::gateway(withEntity, url("http://192.168.1.1/"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->udn, "uuid:&x;");
}

// An empty value still gets its opening and closing tag. Quotes stay as they are, since values
// stand between tags and not in attributes.
TEST(UPnPEnvelope, WritesOneLineWithEscapedValues) {
  EXPECT_EQ(
      UPnP::envelope("AddPortMapping", kIp,
                     {{"NewRemoteHost", ""}, {"NewPortMappingDescription", "&<>\"'"}}),
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:AddPortMapping xmlns:u=\"" +
          kIp +
          "\"><NewRemoteHost></NewRemoteHost>"
          "<NewPortMappingDescription>&amp;&lt;&gt;\"'</NewPortMappingDescription>"
          "</u:AddPortMapping></s:Body></s:Envelope>");
  // The ampersand of an escape must not be escaped again: "&<" gives "&amp;&lt;", not
  // "&amp;&amp;lt;".
  EXPECT_THAT(UPnP::envelope("A", "t", {{"v", "&<"}}), testing::HasSubstr("<v>&amp;&lt;</v>"));
}

// Looks for the literal tag in the text instead of parsing XML, so blanks and entities come back
// as sent.
TEST(UPnPValue, GivesTheTextOfTheFirstExactElementUntouched) {
  EXPECT_THAT(
      UPnP::value("NewExternalIPAddress",
                  "<u:R><NewExternalIPAddress> 203.0.113.7 &amp;</NewExternalIPAddress></u:R>"),
      Optional(std::string(" 203.0.113.7 &amp;")));
  // An empty first element is a result, the empty string; it neither counts as missing nor lets
  // the second element answer.
  EXPECT_THAT(UPnP::value("A", "<A></A><A>second</A>"), Optional(std::string()));
  // An attribute, a prefix, a missing end tag or invalid UTF-8 each leave no match.
  EXPECT_FALSE(UPnP::value("A", "<A x=\"1\">v</A>"));
  EXPECT_FALSE(UPnP::value("A", "<u:A>v</u:A>"));
  EXPECT_FALSE(UPnP::value("A", "<A>v"));
  EXPECT_FALSE(UPnP::value("A", "<A>\xFF</A>"));
}

// One sign may stand before the digits, and nothing else may stand around them, not even a blank.
TEST(UPnPErrorCode, ReadsAPlainSignedDecimal) {
  const auto fault = [](const std::string& code) {
    return "<s:Fault><detail><UPnPError><errorCode>" + code +
           "</errorCode></UPnPError></detail></s:Fault>";
  };
  EXPECT_THAT(UPnP::errorCode(fault("718")), Optional(718));
  EXPECT_THAT(UPnP::errorCode(fault("+7")), Optional(7));
  EXPECT_THAT(UPnP::errorCode(fault("-1")), Optional(-1));
  EXPECT_FALSE(UPnP::errorCode(fault(" 718")));
  EXPECT_FALSE(UPnP::errorCode(fault("718 ")));
  EXPECT_FALSE(UPnP::errorCode(fault("")));
  EXPECT_FALSE(UPnP::errorCode(fault("+-7")));
  // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds: it gives nothing
  // instead of wrapping or being clamped.
  EXPECT_FALSE(UPnP::errorCode(fault("9223372036854775808")));
  EXPECT_THAT(UPnP::errorCode(fault("9223372036854775807")), Optional(INT64_MAX));
  EXPECT_FALSE(UPnP::errorCode("<s:Fault></s:Fault>"));
}

}  // namespace
}  // namespace orva
