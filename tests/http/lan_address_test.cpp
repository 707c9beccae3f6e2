/*
 * Picks apart how the address that guests' devices use for the local server is chosen from the
 * machine's interface addresses. Two helper rules, whether a text is a usable IPv4 address and how
 * it scores, are checked as tables first. LocalServerHost then applies them to a fake list on each
 * refresh and builds its URLs from the result. The last test reads the real interfaces, so it
 * depends on the machine it runs on.
 */
#include "http/lan_address.h"

#include <gtest/gtest.h>

#include "fake_network_addresses.h"
#include "http/lan_address_internal.h"

namespace http {
namespace {

TEST(LanAddressTest, UsableIpv4) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"192.168.1.20", true},    {"10.0.0.5", true},   {"169.254.10.2", true}, {"1.2.3.4", true},
      {"255.255.255.255", true}, {"0.1.2.3", false},   {"127.0.0.1", false},   {"256.1.1.1", false},
      {"1.2.3", false},          {"1.2.3.4.5", false}, {"fe80::1", false},     {"::1", false},
      {"host.local", false},     {"1.2..4", false},    {"1.2.3.-4", false},    {"+1.2.3.4", false},
      {"1.2.3.4 ", false},       {"", false},
  };
  for (const auto& [text, usable] : cases) {
    EXPECT_EQ(_isUsableIpv4(QString::fromLatin1(text)), usable) << text;
  }
}

TEST(LanAddressTest, PrivateAddressScore) {
  // The highest score wins. Within 172 the second octet decides: 16 and 31 score 3, while 15, 32
  // and a non-number score 1. Link-local 169.254 scores 0, below even a public address.
  const std::vector<std::pair<const char*, int>> cases = {
      {"192.168.0.9", 4},  {"10.0.0.5", 3},   {"172.16.0.5", 3}, {"172.31.255.1", 3},
      {"172.15.0.1", 1},   {"172.32.0.1", 1}, {"172.x.0.1", 1},  {"100.64.0.1", 1},
      {"169.254.10.2", 0}, {"8.8.8.8", 1},
  };
  for (const auto& [text, score] : cases) {
    EXPECT_EQ(_privateAddressScore(QString::fromLatin1(text)), score) << text;
  }
}

TEST(LanAddressTest, HostChoice) {
  struct Case {
    QStringList addresses;
    const char* host;
  };
  const std::vector<Case> cases = {
      {{"127.0.0.1", "169.254.10.2", "192.168.1.20"}, "192.168.1.20"},
      {{"169.254.10.2", "127.0.0.1"}, "169.254.10.2"},
      {{"172.16.0.5", "10.0.0.5"}, "172.16.0.5"},  // equal score: the first listed
      {{"10.0.0.5", "172.16.0.5"}, "10.0.0.5"},
      {{"172.32.0.1", "100.64.0.1", "192.168.0.9"}, "192.168.0.9"},
      {{"fe80::1", "::1", "8.8.4.4"}, "8.8.4.4"},
      {{}, "127.0.0.1"},
      {{"127.0.0.1", "fe80::1"}, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    testing::FakeNetworkAddresses net;
    net.addresses = c.addresses;
    LocalServerHost host(net);
    host.refreshQuorvelLocalServerHost();
    EXPECT_EQ(host.localServerHost(), c.host) << c.addresses.join(u' ').toStdString();
  }
}

// One object goes through all the steps, because the host carried over from the step before is
// what is being checked.
TEST(LanAddressTest, RefreshKeepsTheEarlierHostWhenNothingUsableIsFound) {
  testing::FakeNetworkAddresses net;
  LocalServerHost host(net);
  EXPECT_EQ(host.quorvelLocalMenuUrl(), "http://127.0.0.1:3000/menu");

  net.addresses = {"10.0.0.7"};
  host.refreshQuorvelLocalServerHost();
  EXPECT_EQ(host.quorvelLocalMenuUrl(), "http://10.0.0.7:3000/menu");
  EXPECT_EQ(host.quorvelLocalRouterMenuUrl(), "http://10.0.0.7:3000/menu?mac=$(mac)&ip=$(ip)");

  net.addresses = {"127.0.0.1", "::1"};
  host.refreshQuorvelLocalServerHost();
  EXPECT_EQ(host.localServerHost(), "10.0.0.7");

  net.failing = true;
  host.refreshQuorvelLocalServerHost();
  EXPECT_EQ(host.localServerHost(), "10.0.0.7");

  net.failing = false;
  // A failed listing does not stick: the next refresh that finds a usable address replaces the
  // host.
  net.addresses = {"192.168.1.20"};
  host.refreshQuorvelLocalServerHost();
  EXPECT_EQ(host.localServerHost(), "192.168.1.20");
}

TEST(LanAddressTest, SystemListingGivesAddressTexts) {
  SystemNetworkAddressSource system;
  const QStringList texts = system.interfaceAddressTexts();
  // Every machine has a loopback interface.
  EXPECT_TRUE(texts.contains("127.0.0.1")) << texts.join(u' ').toStdString();
}

}  // namespace
}  // namespace http
