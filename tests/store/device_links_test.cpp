/*
 * Checks the customer menu link and its router variant, which adds mac and ip placeholders. The
 * store asks a callback for the local menu address. If it gets a usable one, both links are built
 * on that; otherwise they are built from the site address and token in the settings.
 */
#include <gtest/gtest.h>

#include "support/store_fixtures.h"

namespace {

// An empty function stands for having no server. The callback goes in with the services, before
// seeding.
std::unique_ptr<store::InMemoryPosStore> storeWithMenuUrl(std::function<QString()> localMenuUrl) {
  store::StoreServices services;
  services.clock = std::make_shared<core::FixedClock>(store_test::fixedStart());
  services.localMenuUrl = std::move(localMenuUrl);
  return store::InMemoryPosStore::seeded(std::move(services));
}

TEST(DeviceLinks, TheLocalMenuAddressWhenTheServerSuppliesOne) {
  QString host = QStringLiteral("10.0.0.7");
  // Captures host by reference, so assigning host later changes what the next call returns.
  auto s = storeWithMenuUrl([&host] { return "http://" + host + ":3000/menu"; });
  s->updateSettings(
      [](models::PosSettings& st) { st.customerMenuToken = QStringLiteral("tok123"); });
  EXPECT_EQ(s->customerMenuLink(), "http://10.0.0.7:3000/menu");
  // The local address has no query yet, so the placeholders start with "?"; the site links already
  // carry a token and get "&".
  EXPECT_EQ(s->quorvelRouterCustomerMenuLink(), "http://10.0.0.7:3000/menu?mac=$(mac)&ip=$(ip)");

  // Asked at every call: a refreshed LAN host shows at once.
  host = QStringLiteral("192.168.1.20");
  EXPECT_EQ(s->customerMenuLink(), "http://192.168.1.20:3000/menu");
  EXPECT_EQ(s->quorvelRouterCustomerMenuLink(),
            "http://192.168.1.20:3000/menu?mac=$(mac)&ip=$(ip)");
}

TEST(DeviceLinks, WithoutALocalAddressTheLinkIsOnTheSettingsSite) {
  struct Case {
    const char* what;
    std::function<QString()> localMenuUrl;
    const char* adminDomain;
    const char* token;
    const char* link;
  };
  // Covers the clean-up rules: a trailing slash and spaces around the token are dropped, a blank
  // local address counts as none, a blank site falls back to the default one, "/r/al-noor" becomes
  // restaurant=al-noor, and "a b&c" is encoded as a+b%26c.
  const std::vector<Case> cases = {
      {"no server", nullptr, "https://site.example/", " tok123 ",
       "https://site.example/quorvel?token=tok123"},
      {"server gives nothing", [] { return QStringLiteral("  "); }, "https://site.example",
       "tok123", "https://site.example/quorvel?token=tok123"},
      {"blank site", nullptr, "  ", "tok123", "https://quorvel.app/quorvel?token=tok123"},
      {"site of one restaurant", nullptr, "https://site.example/r/al-noor", "tok123",
       "https://site.example/quorvel?restaurant=al-noor&token=tok123"},
      {"token needing encoding", nullptr, "https://site.example", "a b&c",
       "https://site.example/quorvel?token=a+b%26c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = storeWithMenuUrl(c.localMenuUrl);
    s->updateSettings([&c](models::PosSettings& st) {
      st.adminDomain = QString::fromUtf8(c.adminDomain);
      st.customerMenuToken = QString::fromUtf8(c.token);
    });
    const QString tokenBefore = s->settings().customerMenuToken;
    EXPECT_EQ(s->customerMenuLink(), QString::fromUtf8(c.link));
    EXPECT_EQ(s->quorvelRouterCustomerMenuLink(),
              QString::fromUtf8(c.link) + QStringLiteral("&mac=$(mac)&ip=$(ip)"));
    EXPECT_EQ(s->settings().customerMenuToken, tokenBefore);  // a getter issues no token
  }
}

}  // namespace
