/*
 * Checks how a device gets the right to sync, using the in-memory backend. Settings are judged
 * first, and bad ones are refused before any sign-in or document call. After that a restaurant
 * login is used as it stands, while a device without one signs in anonymously and is refused until
 * an owner or manager pairs it. Pairing binds the anonymous account to one restaurant, so the uid
 * must stay the same from the first refusal to the last check.
 */
#include "cloud/firestore_device_auth_service.h"

#include "service_fixture.h"

namespace cloud::testing {
namespace {

class DeviceAuthTest : public ServiceFixture {
 protected:
  FirestoreDeviceAuthService service{context};

  // For calls that are expected to fail: waits for the error so that a test can compare its
  // message or code.
  CloudError ensureError(const models::PosSettings& s) {
    return awaitError(service.ensureActivatedDeviceAuth(s));
  }
};

TEST_F(DeviceAuthTest, RefusesBeforeTouchingTheCloud) {
  // Each copy breaks one setting of a ready configuration, so each message has one cause. A blank
  // project id counts as none, and the capital in "Restaurants" is enough to have the path
  // refused.
  models::PosSettings offline = readySettings();
  offline.databaseMode = models::DatabaseMode::localOnly;
  models::PosSettings noProject = readySettings();
  noProject.firebaseProjectId = " ";
  models::PosSettings otherRoot = readySettings();
  otherRoot.firestoreRestaurantPath = "Restaurants/main";
  EXPECT_EQ(ensureError(offline).message(), "Offline only. Cloud sync is disabled.");
  EXPECT_EQ(ensureError(noProject).message(), "Hybrid cloud connection is not configured.");
  EXPECT_EQ(ensureError(otherRoot).message(), "Restaurant cloud path is missing.");
  // Switched off only after the settings cases, which therefore fail on the settings while the
  // backend is still available.
  backend.setAvailable(false);
  EXPECT_EQ(ensureError(readySettings()).message(),
            "Firebase is not initialized for this platform.");
  EXPECT_FALSE(auth().currentUser());
  EXPECT_TRUE(backend.documentCalls().isEmpty());
}

TEST_F(DeviceAuthTest, ARestaurantLoginIsUsedAsItIs) {
  const QString owner = addMember("owner@main.test", "main", "owner", {"admin"});
  signIn("owner@main.test", "member-pass");
  EXPECT_EQ(await(service.ensureActivatedDeviceAuth(readySettings())), owner);
  // No device record is written, since pairing is needed only for an anonymous device.
  EXPECT_FALSE(backend.document("restaurantClients/main"));
}

TEST_F(DeviceAuthTest, AnAnonymousDeviceSyncsOnlyOncePaired) {
  const CloudError refused = ensureError(readySettings());
  EXPECT_EQ(
      refused.message(),
      "This device is not paired with this restaurant. An owner or manager must pair it first.");
  // The refusal comes after the anonymous sign-in, and that account stays so that there is
  // something to pair.
  ASSERT_TRUE(auth().currentUser());
  const QString device = auth().currentUser()->uid;
  EXPECT_TRUE(auth().currentUser()->anonymous);
  EXPECT_FALSE(backend.document("restaurantClients/main"));

  // All four share one password, so a refusal with it is about the role, the restaurant or the
  // rights and never about the password.
  addMember("cook@main.test", "main", "staff", {"kitchen"});
  addMember("rival@other.test", "other", "owner", {"admin"});
  addMember("manager@main.test", "main", "manager", {"admin"});
  addMember("lead@main.test", "main", "manager", {"orders", "kitchen"});
  using R = DevicePairingRefusal;
  const struct {
    const char* email;
    const char* password;
    QString code;  // "": paired
    const char* sentence;
  } cases[] = {
      {"  ", "x", R::kCredentialsMissing, "Owner or manager email and password are required."},
      {"manager@main.test", "wrong", R::kCredentialsIncorrect,
       "Owner or manager username or password is incorrect."},
      {"cook@main.test", "member-pass", R::kNotManager,
       "Only an owner or manager of this restaurant can pair this device."},
      {"rival@other.test", "member-pass", R::kNotManager,
       "Only an owner or manager of this restaurant can pair this device."},
      // A device reaches more than a manager with fewer rights may.
      {"lead@main.test", "member-pass", R::kNotManager,
       "Only an owner or manager of this restaurant can pair this device."},
      {" Manager@Main.test ", " member-pass ", "", ""},
  };
  for (const auto& c : cases) {
    const DevicePairingResult r = await(service.pairDevice(readySettings(), c.email, c.password));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.email;
    EXPECT_EQ(r.refusal().code, c.code) << c.email;
    EXPECT_EQ(r.sentence(), c.sentence) << c.email;
    // The device keeps its own sign-in; the pairer's never stays.
    EXPECT_EQ(auth().currentUser()->uid, device);
    // The pairer signs in through an app of its own, which must be empty again after refusals as
    // well as after success.
    EXPECT_FALSE(backend.app(FirestoreDeviceAuthService::kPairingApp).auth().currentUser());
  }
  const ValueMap binding = *backend.document("restaurantDevices/" + device);
  EXPECT_EQ(binding["restaurantSlug"], Value("main"));
  EXPECT_EQ(binding["deviceId"], Value("device-7"));

  // The same anonymous account is used again, and the record says who synced last.
  EXPECT_EQ(await(service.ensureActivatedDeviceAuth(readySettings())), device);
  // The whole map is compared, so an extra field would fail too. Both times are equal because the
  // test never moves the clock.
  EXPECT_EQ(*backend.document("restaurantClients/main"),
            (ValueMap{{"activatedAuthUid", device},
                      {"activatedAuthLinkedAt", "2026-08-08T14:03:05.123"},
                      {"lastSyncDeviceId", "device-7"},
                      {"cloudUpdatedAt", "2026-08-08T14:03:05.123"}}));

  // Bound to one restaurant: another restaurant's path is refused.
  models::PosSettings elsewhere = readySettings();
  elsewhere.firestoreRestaurantPath = "restaurants/other";
  EXPECT_EQ(
      ensureError(elsewhere).message(),
      "This device is not paired with this restaurant. An owner or manager must pair it first.");
  EXPECT_FALSE(backend.document("restaurantClients/other"));
}

TEST_F(DeviceAuthTest, SignInErrorsPassThrough) {
  // With nobody signed in, the anonymous sign-in is the auth call that meets this error. It must
  // arrive with its own code and not as a pairing refusal.
  backend.failNextAuthCall(CloudError::auth("network-request-failed"));
  const CloudError e = ensureError(readySettings());
  EXPECT_TRUE(e.isAuth());
  EXPECT_EQ(e.code(), "network-request-failed");
}

}  // namespace
}  // namespace cloud::testing
