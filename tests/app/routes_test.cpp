/*
 * Checks how a launch text, an argument or a working directory turns into a cleaned route name, a
 * screen, a persistence namespace and a guard verdict. A Routes object is built from a launch
 * location and a console route name; effectiveBrowserRouteName then decides which name counts, and
 * screenForRouteName maps that name to a screen. The guard tests add a seeded store, because the
 * answer for a restaurant link depends on the restaurant the store holds and on what is known of
 * its cloud profile. The settings test at the end covers the console route name as it is built
 * from an environment variable, in the same form that launchedAt passes in by hand.
 */
#include "app/routes.h"

#include <gtest/gtest.h>

#include "app/app_settings.h"
#include "app_test_support.h"
#include "identity/restaurant_codes.h"
#include "store/pos_store.h"
#include "support/store_internals.h"

namespace {

using app::LaunchLocation;
using app::RouteGuard;
using app::Routes;
using app::RouteScreen;

// Exactly 16 characters, the length the settings test at the end requires of a console token; the
// route table below also tries it one character short.
const QString kToken = QStringLiteral("abcDEF0123456789");

Routes launchedAt(const QString& text) {
  return Routes(LaunchLocation::fromText(text), QStringLiteral("/qv-admin_") + kToken);
}

TEST(Routes, CleaningRouteNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"#/r/Cafe?x=1", "/r/Cafe"},
      {"pos", "/pos"},
      {"", "/"},
      {"   ", "/"},
      {"/a/customer-display/b", "/customer-display"},
      {"/x/quorvel/y", "/quorvel"},
      {"/customer-display/quorvel", "/customer-display"},
      {"/r", "/r"},
      {"/r/Cafe/menu/extra", "/r/Cafe"},
      {"/r//Cafe", "/r/Cafe"},
      {"http://pos.example/app#/r/grill", "/r/grill"},
      {"https://pos.example/terms?country=ksa", "/terms"},
      {"https://pos.example", "/"},
      {"/terms/", "/terms/"},
      {"/Customer-Display", "/Customer-Display"},
      {"?a=b", "/"},
      {"page#section", "/section"},
  };
  for (const auto& [text, cleaned] : cases) {
    EXPECT_EQ(app::cleanBrowserRouteName(QString::fromUtf8(text)), QString::fromUtf8(cleaned))
        << text;
  }
}

// Unknown names fall back to the counter instead of failing, which is also where near misses land:
// "/Terms" because matching is case-sensitive, and a console name that is one character short or
// has no token.
TEST(Routes, TheRouteTableWithALaunchAtTheRoot) {
  const Routes routes = launchedAt("/");
  const std::vector<std::pair<const char*, RouteScreen>> cases = {
      {"/", RouteScreen::posApp},
      {"", RouteScreen::posApp},
      {"/ar", RouteScreen::posApp},
      {"/ar/", RouteScreen::posApp},
      {"/pos", RouteScreen::posApp},
      {"/app", RouteScreen::posApp},
      {"/r/Cafe", RouteScreen::posApp},
      {"/r/", RouteScreen::posApp},
      {"/terms", RouteScreen::legalTerms},
      {"/terms/", RouteScreen::legalTerms},
      {"/Terms", RouteScreen::posApp},
      {"/privacy", RouteScreen::legalPrivacy},
      {"/privacy/", RouteScreen::legalPrivacy},
      {"/refund-policy", RouteScreen::legalRefundPolicy},
      {"/refund-policy/", RouteScreen::legalRefundPolicy},
      {"/subscription-policy", RouteScreen::legalRefundPolicy},
      {"/subscription-policy/", RouteScreen::legalRefundPolicy},
      {"/customer-display", RouteScreen::customerDisplay},
      {"/customer-display/", RouteScreen::customerDisplay},
      {"/a/customer-display", RouteScreen::customerDisplay},
      {"/quorvel", RouteScreen::quorvelPortal},
      {"/qv-admin_abcDEF0123456789", RouteScreen::superAdminPanel},
      {"/qv-admin_abcDEF012345678", RouteScreen::posApp},
      {"/qv-admin_", RouteScreen::posApp},
      {"/anything/else", RouteScreen::posApp},
  };
  for (const auto& [name, screen] : cases) {
    EXPECT_EQ(routes.screenForRouteName(QString::fromUtf8(name)), screen) << name;
  }
  // The table gives posApp for "/r/Cafe" and "/r/" alike, so only these checks tell a link with a
  // restaurant from one without. The slug comes out in lower case although the route name keeps
  // its capitals.
  EXPECT_TRUE(routes.isRestaurantPosRoute(QStringLiteral("/r/Cafe")));
  EXPECT_FALSE(routes.isRestaurantPosRoute(QStringLiteral("/r/")));
  EXPECT_EQ(app::restaurantSlugFromRouteName(QStringLiteral("/r/Cafe")), QStringLiteral("cafe"));
  EXPECT_EQ(app::restaurantSlugFromRouteName(QStringLiteral("/r/")), std::nullopt);
}

// An empty console route name must match nothing: the bare "/qv-admin_" prefix still opens the
// counter, and a launch at the root is not taken for the console route.
TEST(Routes, WithoutAConsoleTokenTheHiddenRouteIsOff) {
  const Routes routes(LaunchLocation::fromText(QStringLiteral("/")), QString());
  EXPECT_EQ(routes.screenForRouteName(QStringLiteral("/qv-admin_")), RouteScreen::posApp);
  EXPECT_FALSE(routes.onConsoleRoute());
  EXPECT_TRUE(launchedAt("/qv-admin_" + kToken).onConsoleRoute());
}

// A requested route counts only while the launch location cleans to the root; any other launch
// name overrides it. In "/privacy#?country=uae" the fragment holds just a query and cleans to "/",
// so the launch counts as root and the requested "/terms" gets through.
TEST(Routes, TheLaunchLocationWinsOverRequestedRoutes) {
  struct Case {
    const char* launch;
    const char* requested;
    const char* effective;
    RouteScreen screen;
  };
  const std::vector<Case> cases = {
      {"/", "/terms", "/terms", RouteScreen::legalTerms},
      {"/", nullptr, "/", RouteScreen::posApp},
      {"/terms?country=ksa", "/", "/terms", RouteScreen::legalTerms},
      {"/#/privacy?country=uae", "/", "/privacy", RouteScreen::legalPrivacy},
      {"/privacy#?country=uae", "/terms", "/terms", RouteScreen::legalTerms},  // fragment wins
      {"/customer-display", "/terms", "/customer-display", RouteScreen::customerDisplay},
      {"/#/customer-display", "/terms", "/customer-display", RouteScreen::customerDisplay},
      {"/quorvel?r=CODE", "/", "/quorvel", RouteScreen::quorvelPortal},
      {"/r/Grill", "/terms", "/r/Grill", RouteScreen::posApp},
      {"https://pos.example/#/refund-policy", nullptr, "/refund-policy",
       RouteScreen::legalRefundPolicy},
  };
  for (const Case& c : cases) {
    const Routes routes = launchedAt(QString::fromUtf8(c.launch));
    // A null pointer stands for no requested route at all, which must stay distinct from a request
    // for "/"; the launch name is then used alone.
    const std::optional<QString> requested =
        c.requested ? std::optional<QString>(QString::fromUtf8(c.requested)) : std::nullopt;
    const QString effective = routes.effectiveBrowserRouteName(requested);
    EXPECT_EQ(effective, QString::fromUtf8(c.effective)) << c.launch;
    EXPECT_EQ(routes.screenForRouteName(effective), c.screen) << c.launch;
  }
}

TEST(Routes, AWorkingDirectoryChoosesTheModeForEveryRoute) {
  // The folder is given with no arguments, and its customer-display segment is enough to hold
  // every requested name on that screen, even "/terms", which has a screen of its own.
  const Routes display(
      LaunchLocation::fromArguments({}, QStringLiteral("/srv/POS/customer-display")), QString());
  for (const char* name : {"/", "/terms", "/pos"}) {
    EXPECT_EQ(
        display.screenForRouteName(display.effectiveBrowserRouteName(QString::fromUtf8(name))),
        RouteScreen::customerDisplay)
        << name;
  }
  // Any other folder resolves every route to its own path, which the table sends to the counter.
  const Routes counter(LaunchLocation::fromArguments({}, QStringLiteral("/home/cashier/pos")),
                       QString());
  const QString effective = counter.effectiveBrowserRouteName(QStringLiteral("/terms"));
  EXPECT_EQ(effective, "/home/cashier/pos");
  EXPECT_EQ(counter.screenForRouteName(effective), RouteScreen::posApp);
  // A folder path names no restaurant, so the namespace stays empty, just as it does for a launch
  // at "/".
  EXPECT_EQ(counter.currentPersistenceNamespace(), "");
  // An argument takes the place of the folder.
  const Routes argument(
      LaunchLocation::fromArguments({QStringLiteral("/terms")}, QStringLiteral("/home/x")),
      QString());
  EXPECT_EQ(argument.effectiveBrowserRouteName(), "/terms");
}

// The namespace is "restaurant-" followed by the decoded, trimmed, lower-cased slug:
// "%20Cafe%2DOne%20" decodes to " Cafe-One " and ends as "restaurant-cafe-one". The restaurant
// parameter goes before r, but a blank one falls through to r. Queries inside the fragment are
// read too, and inner spaces are kept, as in "sea view".
TEST(Routes, RestaurantSlugsAndTheirPersistenceNamespace) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/?restaurant=%20Cafe%2DOne%20", "restaurant-cafe-one"},
      {"/?r=Grill", "restaurant-grill"},
      {"/?restaurant=%20%20&r=Second", "restaurant-second"},
      {"/#/menu?r=X", "restaurant-x"},
      {"/#/menu?restaurant=Sea%20View", "restaurant-sea view"},
      {"/r/Cafe", "restaurant-cafe"},
      {"/r/Caf%C3%A9", "restaurant-caf\u00e9"},
      {"/quorvel?r=CODE", "restaurant-code"},
      {"/r/", ""},
      {"/", ""},
      {"/terms?country=ksa", ""},
  };
  for (const auto& [launch, ns] : cases) {
    EXPECT_EQ(launchedAt(QString::fromUtf8(launch)).currentPersistenceNamespace(),
              QString::fromUtf8(ns))
        << launch;
  }
}

// Each test gets a fresh seeded store that does not yet match the "cafe" link; makeRestaurant
// changes that midway, so the checks before and after it see different verdicts for the same kind
// of link.
class RouteGuardTest : public ::testing::Test {
 protected:
  // Makes the store a named restaurant and answers the slug of its links.
  QString makeRestaurant() {
    models::RestaurantAccount account = store_->restaurantAccount();
    account.restaurantName = QStringLiteral("Cafe");
    account.email = QStringLiteral("owner@cafe.example");
    store::internals(*store_).setRestaurantAccount(account);
    // Read back after the account is set, so that the slug comes from the record the guard will be
    // compared with and not from a spelling fixed in the test.
    const auto record = store_->currentAdminRestaurantRecord();
    return identity::cloudRestaurantSlug(*record);
  }
  // The argument loaded is the slug whose cloud profile has arrived, and missing is the slug the
  // cloud is known not to have; by default neither is known yet.
  RouteGuard guard(const QString& launch, bool cloud, std::optional<QString> loaded = std::nullopt,
                   std::optional<QString> missing = std::nullopt) {
    return launchedAt(launch).guardRestaurantRoute(*store_, cloud, loaded, missing);
  }
  std::unique_ptr<store::InMemoryPosStore> store_ = store::InMemoryPosStore::seeded();
};

TEST_F(RouteGuardTest, ARestaurantLinkWaitsUntilTheStoreHoldsThatRestaurant) {
  const QString cafe = QStringLiteral("cafe");
  EXPECT_EQ(guard("/", false), RouteGuard::screen);
  EXPECT_EQ(guard("/terms", true), RouteGuard::screen);
  EXPECT_EQ(guard("/r/cafe", false), RouteGuard::onlineProfileNotConnected);
  EXPECT_EQ(guard("/r/cafe", true), RouteGuard::loadingProfile);
  // A missing slug counts only for the restaurant in the link: "cafe" ends the wait with
  // profileNotFound, while "other" leaves the same link loading.
  EXPECT_EQ(guard("/r/cafe", true, std::nullopt, cafe), RouteGuard::profileNotFound);
  EXPECT_EQ(guard("/r/cafe", true, std::nullopt, QStringLiteral("other")),
            RouteGuard::loadingProfile);

  const QString slug = makeRestaurant();
  ASSERT_FALSE(slug.isEmpty());
  // The link is upper-cased to show that slugs are compared without regard to case. No cloud is
  // needed once the store holds the restaurant itself.
  EXPECT_EQ(guard("/r/" + slug.toUpper(), false), RouteGuard::screen);
  EXPECT_EQ(guard("/r/other", false), RouteGuard::onlineProfileNotConnected);
  // The phone menu also waits for the cloud's profile of its restaurant.
  const QString menu = "/quorvel?r=" + slug;
  EXPECT_EQ(guard(menu, true), RouteGuard::loadingProfile);
  EXPECT_EQ(guard(menu, true, slug), RouteGuard::screen);
  EXPECT_EQ(guard(menu, false), RouteGuard::screen);
  // A missing profile outweighs the restaurant already held in the store, so the menu does not
  // open from local data when the cloud has none.
  EXPECT_EQ(guard(menu, true, std::nullopt, slug), RouteGuard::profileNotFound);
}

TEST(AppSettings, EnvironmentVariablesOverrideTheBuildDefaults) {
  {
    apptest::ScopedEnv port("QUORVEL_LOCAL_SERVER_PORT", QByteArray("4123"));
    // The surrounding spaces are trimmed before the length is judged, leaving 16 characters; "-"
    // and "!" are among those allowed.
    apptest::ScopedEnv token("QUORVEL_CONSOLE_ACCESS_TOKEN", QByteArray(" Ab-!cdefgh012345 "));
    apptest::ScopedEnv project("QUORVEL_FIREBASE_PROJECT_ID", QByteArray("quorvel-test"));
    const app::AppSettings s = app::AppSettings::fromEnvironment();
    EXPECT_EQ(s.localServerPort, 4123);
    EXPECT_EQ(s.consoleRouteName(), "/qv-admin_Ab-!cdefgh012345");
    EXPECT_EQ(s.cloud.projectId, "quorvel-test");
  }
  // Zero, a number above the highest port 65535, plain text and an empty value all fall back to
  // port 3000.
  for (const char* bad : {"0", "70000", "port", ""}) {
    apptest::ScopedEnv port("QUORVEL_LOCAL_SERVER_PORT", QByteArray(bad));
    EXPECT_EQ(app::AppSettings::fromEnvironment().localServerPort, 3000) << bad;
  }
  // A token that is not 16 of the allowed characters leaves the console route off.
  for (const char* bad : {"short", "abcDEF0123456789x", "abcDEF012345678?"}) {
    apptest::ScopedEnv token("QUORVEL_CONSOLE_ACCESS_TOKEN", QByteArray(bad));
    EXPECT_EQ(app::AppSettings::fromEnvironment().consoleRouteName(), "") << bad;
  }
}

}  // namespace
