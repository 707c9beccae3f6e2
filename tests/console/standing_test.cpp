// A counter whose binding no longer stands (the owner or manager who connected it left the
// restaurant) says so, and is connected again on screen.

#include "installations_fixture.h"

namespace installations {
namespace {

TEST_F(InstallationsTest, ACounterWhoseBinderLeftIsConnectedAgainOnScreen) {
  auto ap = firstCounter();
  Installation& a = *ap;
  // The owner who connected A is switched off: the rules no longer let A write.
  await(admin->merge(QStringLiteral("restaurantUsers/") + ownerUid,
                     cloud::ValueMap{{"active", false}}));
  const QString id = a.order(QStringLiteral("Tea"));
  const auto told = timeUntil(
      [&] { return a.state().scope()->deviceConnection() == app::DeviceConnection::needed; });
  ASSERT_GE(told, 0) << a.describe();
  EXPECT_LE(told, 10'000);
  std::cerr << "told after " << told << " ms\n";

  // Signed out, the login screen asks for an owner's or manager's login; the manager connects
  // the counter again and what waited goes up.
  a.store().logout();
  a.signInOnce(QStringLiteral("manager@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(a.store().login(QStringLiteral("1234")));
  EXPECT_TRUE(runUntil(
      [&] { return a.settled() && await(admin->get(orders + QLatin1Char('/') + id)).exists; },
      20'000))
      << a.describe();
}

}  // namespace
}  // namespace installations
