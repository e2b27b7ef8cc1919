#include "platform/net/socket_options.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva::net {
namespace {

int readInt(int socket, int level, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(getsockopt(socket, level, option, &value, &length), 0);
  return value;
}

// A TCP socket of each family, as the listener accepts and the client opens them.
class ConnectionOptions : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    socket_ = ::socket(GetParam(), SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
  }
  int socket_ = -1;
};

TEST_P(ConnectionOptions, MarkTheSessionAsInteractiveVideo) {
  ASSERT_EQ(applyConnectionOptions(socket_, TlsPskParameters{}), std::nullopt);
  EXPECT_EQ(readInt(socket_, IPPROTO_IP, IP_TOS), 0x88) << "the mark of IPv4 packets";
  if (GetParam() == AF_INET6) {
    EXPECT_EQ(readInt(socket_, IPPROTO_IPV6, IPV6_TCLASS), 0x88);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, ConnectionOptions, testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) {
                           return std::string(info.param == AF_INET ? "IPv4" : "IPv6");
                         });

}  // namespace
}  // namespace orva::net
