#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <variant>

#include "fake_gateway.h"
#include "nat/upnp_client.h"
#include "network_namespace.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FakeGateway;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kGateway = "10.77.0.1";
constexpr const char* kBystander = "10.77.0.3";  // another machine on the same network
constexpr const char* kNobody = "10.77.0.9";     // no machine answers there
constexpr const char* kFakeRouterUdn = "uuid:fake-router";
const std::string kDescriptionURL = "http://10.77.0.1:5000/rootDesc.xml";

UPnPError errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const UPnPError& error) {
    return error;
  }
  ADD_FAILURE() << "no UPnPError";
  return UPnPError::unreachable();
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The computer under test in namespace "host" (eth0 10.77.0.2, default route via 10.77.0.1);
// the router in namespace "router", reached over a veth, which also holds the bystander's
// address. The client runs on a thread inside "host".
class UPnPFakeGateway : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
    const auto prefix = "orva-upnp-" + std::to_string(getpid());
    host_.emplace(prefix + "-host");
    router_.emplace(prefix + "-router");
    ASSERT_TRUE(host_->made());
    ASSERT_TRUE(router_->made());
    ASSERT_TRUE(host_->ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(router_->ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(host_->ip(
        {"link", "add", "eth0", "type", "veth", "peer", "name", "lan0", "netns", router_->name()}));
    ASSERT_TRUE(host_->ip({"address", "add", "10.77.0.2/24", "dev", "eth0"}));
    ASSERT_TRUE(host_->ip({"link", "set", "eth0", "up"}));
    ASSERT_TRUE(router_->ip({"address", "add", "10.77.0.1/24", "dev", "lan0"}));
    ASSERT_TRUE(router_->ip({"address", "add", "10.77.0.3/24", "dev", "lan0"}));
    ASSERT_TRUE(router_->ip({"link", "set", "lan0", "up"}));
    ASSERT_TRUE(host_->ip({"route", "add", "default", "via", kGateway}));
    gateway_.emplace(*router_, "lan0", 5000);
    ASSERT_TRUE(gateway_->listening());
  }

  void TearDown() override { gateway_.reset(); }

  template <typename Work>
  auto inHost(Work work) {
    auto result = host_->inside(work);
    EXPECT_TRUE(result.has_value()) << "could not enter " << host_->name();
    return std::move(result).value();
  }

  // Serves a description with its control URL, and the answers of `soap` to the control URL.
  void serveRouter(std::string udn, std::string controlURL,
                   std::function<FakeGateway::Reply(const FakeGateway::Request&)> soap = {}) {
    gateway_->setHandler([=](const FakeGateway::Request& request) -> FakeGateway::Reply {
      if (request.method == "GET" && request.path == "/rootDesc.xml") {
        return {200, test::descriptionText(udn, controlURL), false};
      }
      if (request.method == "POST" && soap) return soap(request);
      return {404, "", false};
    });
  }

  std::vector<std::string> pathsFetched() const {
    std::vector<std::string> paths;
    for (const auto& request : gateway_->requests()) paths.push_back(request.path);
    return paths;
  }

  static UPnPClient client() {
    return UPnPClient({*net::Url::parse("http://10.77.0.1:5000/ctl/IPConn"),
                       "urn:schemas-upnp-org:service:WANIPConnection:1", kFakeRouterUdn});
  }

  const PrimaryRoute route_{kGateway, "eth0", "10.77.0.2"};
  std::optional<test::NetworkNamespace> host_;
  std::optional<test::NetworkNamespace> router_;
  std::optional<FakeGateway> gateway_;
};

TEST_F(UPnPFakeGateway, RemembersOnlyUrlsOfTheGatewayAndOfItsRouter) {
  serveRouter(kFakeRouterUdn, "/ctl/IPConn");
  gateway_->setSearchAnswers({{kGateway, test::searchAnswerText(kDescriptionURL)}});
  const std::map<std::string, std::string> known{
      {"uuid:elsewhere", "http://10.77.0.3:5000/elsewhere.xml"},
      {"uuid:ftp", "ftp://10.77.0.1:5000/ftp.xml"},
      {"uuid:replaced", "http://10.77.0.1:5000/rootDesc.xml?old"},
  };
  const auto found = inHost([&] { return UPnPClient::discover(route_, known); });

  ASSERT_EQ(found.result, UPnPClient::Discovery::Result::found);
  EXPECT_EQ(found.client->gateway().udn, kFakeRouterUdn);
  EXPECT_EQ(found.client->gateway().controlURL.text, "http://10.77.0.1:5000/ctl/IPConn");
  // The remembered URL of a router that now reports another UDN was tried and passed over; the
  // search's location is what worked.
  EXPECT_EQ(found.location->text, kDescriptionURL);
  EXPECT_THAT(pathsFetched(), ElementsAre("/rootDesc.xml?old", "/rootDesc.xml"));
}

TEST_F(UPnPFakeGateway, ARememberedUrlOfTheSameRouterNeedsNoSearch) {
  serveRouter(kFakeRouterUdn, "/ctl/IPConn");
  const auto found = inHost([&] {
    return UPnPClient::discover(route_, {{kFakeRouterUdn, "http://10.77.0.1:5000/rootDesc.xml"}});
  });
  ASSERT_EQ(found.result, UPnPClient::Discovery::Result::found);
  EXPECT_EQ(found.location->text, kDescriptionURL);
  EXPECT_THAT(gateway_->searchesTo(), IsEmpty());
}

TEST_F(UPnPFakeGateway, IgnoresSearchAnswersFromAnyoneButTheGateway) {
  serveRouter(kFakeRouterUdn, "/ctl/IPConn");
  gateway_->setSearchAnswers({{kBystander, test::searchAnswerText(kDescriptionURL)}});
  const auto start = std::chrono::steady_clock::now();
  const auto found = inHost([&] { return UPnPClient::discover(route_, {}); });
  const auto took = since(start);
  EXPECT_EQ(found.result, UPnPClient::Discovery::Result::notFound);
  EXPECT_THAT(pathsFetched(), IsEmpty());
  // Three requests, one every other turn; each ignored answer uses up the turn it arrived in,
  // so the search ends after three waits instead of six.
  EXPECT_THAT(gateway_->searchesTo(),
              ElementsAre("239.255.255.250", "239.255.255.250", "239.255.255.250"));
  EXPECT_LT(took, 2500ms);
}

TEST_F(UPnPFakeGateway, AFirewallRefusingTheSearchIsReportedAsBlocked) {
  if (access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "no nft (scripts/setup)";
  gateway_->setSearchAnswers({{kGateway, test::searchAnswerText(kDescriptionURL)}});
  const auto nft = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"netns", "exec", host_->name(), "nft"});
    return test::runIp(words);
  };
  ASSERT_TRUE(nft({"add", "table", "inet", "guard"}));
  ASSERT_TRUE(nft({"add", "chain", "inet", "guard", "out", "{", "type", "filter", "hook", "output",
                   "priority", "0", ";", "}"}));
  ASSERT_TRUE(
      nft({"add", "rule", "inet", "guard", "out", "ip", "daddr", "239.255.255.250", "drop"}));
  const auto start = std::chrono::steady_clock::now();
  const auto found = inHost([&] { return UPnPClient::discover(route_, {}); });
  EXPECT_EQ(found.result, UPnPClient::Discovery::Result::blocked);
  // Awaiting answers would take three turns of 0.4 s; the margin is for a loaded machine.
  EXPECT_LT(since(start), 1000ms) << "no answers are awaited once the send is refused";
}

TEST_F(UPnPFakeGateway, ARouterSendingControlTrafficElsewhereIsNotUsed) {
  serveRouter(kFakeRouterUdn, "http://10.77.0.3:5000/ctl/IPConn");
  gateway_->setSearchAnswers({{kGateway, test::searchAnswerText(kDescriptionURL)}});
  const auto found = inHost([&] { return UPnPClient::discover(route_, {}); });
  EXPECT_EQ(found.result, UPnPClient::Discovery::Result::notFound);
  EXPECT_FALSE(found.client.has_value());
}

TEST_F(UPnPFakeGateway, UnicastSearchEndsAtOnceWhenTheBestCandidateAnswers) {
  serveRouter(kFakeRouterUdn, "/ctl/IPConn");
  gateway_->setSearchAnswers({{kGateway, test::searchAnswerText(kDescriptionURL)}});
  const auto start = std::chrono::steady_clock::now();
  const auto found = inHost([&] {
    return UPnPClient::discoverInFront({kGateway, kNobody}, route_);
  });
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->gateway().udn, kFakeRouterUdn);
  // Waiting for the other candidate would take two more turns of 0.4 s.
  EXPECT_LT(since(start), 750ms);
}

TEST_F(UPnPFakeGateway, UnicastSearchWaitsTwoTurnsForABetterCandidate) {
  serveRouter(kFakeRouterUdn, "/ctl/IPConn");
  gateway_->setSearchAnswers({{kGateway, test::searchAnswerText(kDescriptionURL)}});
  const auto start = std::chrono::steady_clock::now();
  const auto found = inHost([&] {
    return UPnPClient::discoverInFront({kNobody, kGateway}, route_);
  });
  const auto took = since(start);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->gateway().udn, kFakeRouterUdn);
  // Answered in turn 0, so asked once; turns 1 and 2 wait 0.4 s each for the better one.
  EXPECT_THAT(gateway_->searchesTo(), ElementsAre(kGateway));
  EXPECT_GE(took, 750ms);
  EXPECT_LT(took, 2400ms);
}

TEST_F(UPnPFakeGateway, ActionsThrowTheRoutersRefusal) {
  const auto router = client();
  struct Case {
    const char* name;
    FakeGateway::Reply reply;
    UPnPError error;
  };
  const std::vector<Case> cases{
      {"fault with 718", {500, test::soapFault(718), false}, UPnPError::action(718)},
      {"500 without a code", {500, "<html>oops</html>", false}, UPnPError::badAnswer()},
      {"200 holding a fault", {200, test::soapFault(606), false}, UPnPError::action(606)},
      {"answer past 64 KiB", {200, std::string(65 * 1024, ' '), false}, UPnPError::badAnswer()},
  };
  for (const auto& c : cases) {
    gateway_->setHandler([&](const FakeGateway::Request&) { return c.reply; });
    const auto error = inHost([&] {
      return errorOf([&] { (void)router.call("AddPortMapping", UPnPClient::key(51820)); });
    });
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST_F(UPnPFakeGateway, PostsTheActionWithItsHeaders) {
  gateway_->setHandler([](const FakeGateway::Request&) {
    return FakeGateway::Reply{200, test::soapAnswer("AddPortMapping", {}), false};
  });
  const auto body = inHost([&] { return client().call("AddPortMapping", UPnPClient::key(51820)); });
  EXPECT_THAT(body, testing::HasSubstr("AddPortMappingResponse"));
  const auto requests = gateway_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ctl/IPConn");
  EXPECT_EQ(requests[0].headers.at("content-type"), "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(requests[0].headers.at("soapaction"),
            "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"");
  EXPECT_THAT(requests[0].body, testing::HasSubstr("<NewExternalPort>51820</NewExternalPort>"));
}

TEST_F(UPnPFakeGateway, ReadsAPaddedExternalAddressAndRefusesWhatIsNone) {
  std::string answer;
  gateway_->setHandler([&](const FakeGateway::Request&) {
    return FakeGateway::Reply{
        200, test::soapAnswer("GetExternalIPAddress", {{"NewExternalIPAddress", answer}}), false};
  });
  // An empty value is a router whose internet side is not up yet: no address, and no fault.
  using Read = std::variant<std::string, UPnPError>;
  const std::vector<std::pair<std::string, Read>> cases{
      {"  203.0.113.7\t", "203.0.113.7"},
      {"", ""},
      {" \r\n\t", ""},
      {"not an address", UPnPError::badAnswer()},
      {"203.0.113", UPnPError::badAnswer()},
      {"::1", UPnPError::badAnswer()},
      {std::string(1, '\0'), UPnPError::badAnswer()},
  };
  for (const auto& [given, expected] : cases) {
    answer = given;
    const auto read = inHost([&]() -> Read {
      try {
        return client().externalAddress();
      } catch (const UPnPError& error) {
        return error;
      }
    });
    EXPECT_EQ(read, expected) << testing::PrintToString(given);
  }
}

TEST_F(UPnPFakeGateway, RefusesAHugeDescription) {
  gateway_->setHandler([](const FakeGateway::Request& request) -> FakeGateway::Reply {
    if (request.method != "GET") return {404, "", false};
    auto huge = test::descriptionText(kFakeRouterUdn, "/ctl/IPConn");
    huge.insert(huge.find("<device>"), "<!--" + std::string(1024 * 1024, 'x') + "-->");
    return {200, huge, false};
  });
  gateway_->setSearchAnswers({{kGateway, test::searchAnswerText(kDescriptionURL)}});
  const auto found = inHost([&] {
    return UPnPClient::discover(route_, {{kFakeRouterUdn, "http://10.77.0.1:5000/rootDesc.xml"}});
  });
  EXPECT_EQ(found.result, UPnPClient::Discovery::Result::notFound);
  EXPECT_THAT(pathsFetched(), ElementsAre("/rootDesc.xml", "/rootDesc.xml"));
}

TEST_F(UPnPFakeGateway, DeletesOnlyItsOwnMapping) {
  const std::string name = "orva-host on desk";
  struct Case {
    const char* name;
    std::string description;
    std::string client;
    bool deleted;
  };
  const std::vector<Case> cases{
      {"own description", name, "10.77.0.50", true},
      {"cut short, same client", "orva", "10.77.0.2", true},
      {"cut short, other client", "orva", "10.77.0.50", false},
      {"someone else's", "torrent", "10.77.0.2", false},
  };
  for (const auto& c : cases) {
    gateway_ = std::nullopt;
    gateway_.emplace(*router_, "lan0", 5000);
    gateway_->setHandler([&](const FakeGateway::Request& request) {
      if (request.headers.at("soapaction").ends_with("#GetSpecificPortMappingEntry\"")) {
        return FakeGateway::Reply{200,
                                  test::soapAnswer("GetSpecificPortMappingEntry",
                                                   {{"NewInternalPort", "51820"},
                                                    {"NewInternalClient", c.client},
                                                    {"NewEnabled", "1"},
                                                    {"NewPortMappingDescription", c.description},
                                                    {"NewLeaseDuration", "0"}}),
                                  false};
      }
      return FakeGateway::Reply{200, test::soapAnswer("DeletePortMapping", {}), false};
    });
    inHost([&] {
      client().deleteOwnMapping(51820, name, "10.77.0.2");
      return true;
    });
    std::vector<std::string> actions;
    for (const auto& request : gateway_->requests()) {
      const auto& action = request.headers.at("soapaction");
      actions.push_back(action.substr(action.find('#') + 1));
    }
    if (c.deleted) {
      EXPECT_THAT(actions, ElementsAre("GetSpecificPortMappingEntry\"", "DeletePortMapping\""))
          << c.name;
    } else {
      EXPECT_THAT(actions, ElementsAre("GetSpecificPortMappingEntry\"")) << c.name;
    }
  }
}

TEST_F(UPnPFakeGateway, DeletingAtQuitGivesUpOnASilentRouter) {
  gateway_->setHandler([](const FakeGateway::Request&) { return FakeGateway::Reply{0, "", true}; });
  const auto start = std::chrono::steady_clock::now();
  inHost([&] {
    UPnPClient::deleteOwnMappingsBlocking({{client(), "10.77.0.2"}, {client(), "10.77.0.2"}}, 51820,
                                          "orva-host on desk", 300ms);
    return true;
  });
  const auto took = since(start);
  // A silent router holds each exchange for 4 s; the caller is let go at its deadline.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3000ms);
}

}  // namespace
}  // namespace orva
