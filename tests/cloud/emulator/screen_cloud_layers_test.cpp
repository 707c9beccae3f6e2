/*
 * Runs the staff login service and the phone menu publisher against the emulators, then checks the
 * outcome from another side: documents read through admin, a fresh sign-in, or a separate backend
 * acting as a guest's phone. Both layers take a source function instead of a context, so a test
 * can give them the fixture's context or an empty one. The fixture signs the owner in first, and
 * the layers work under that sign-in. Given the empty context, each layer must answer with a plain
 * refusal or false.
 */
#include "app/cloud_layers.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "cloud/restaurant_user_auth_service.h"
#include "emulator_support.h"

// The cloud layers that the users and settings screens use, over the real protocols with the
// rules in force, signed in as the restaurant's owner.
namespace cloud::testing {
namespace {

class ScreenCloudLayersTest : public EmulatorTest {
 protected:
  // A skip in the base set-up only returns from the base function, so it is checked again here
  // before an account is made.
  void SetUp() override {
    EmulatorTest::SetUp();
    if (IsSkipped()) return;
    addMember("owner@grill.test", "grill", "owner", {"admin"});
    ASSERT_FALSE(await(auth().signInWithPassword("owner@grill.test", "member-pass")).uid.isEmpty());
  }

  // The returned function captures the fixture and asks for the context at each call, so a service
  // built from it must not outlive the test.
  app::CloudContextSource source() {
    return [this] { return context(); };
  }

  static models::AdminRestaurantRecord grill() {
    models::AdminRestaurantRecord r;
    r.id = QStringLiteral("rest-1");
    r.restaurantName = QStringLiteral("Grill House");
    r.email = QStringLiteral("owner@grill.test");
    r.firestorePath = QStringLiteral("restaurants/grill");
    return r;
  }
};

TEST_F(ScreenCloudLayersTest, AStaffLoginMadeFromTheUsersScreenSignsIn) {
  app::CloudStaffLoginService logins(source());
  models::AppUser cook;
  cook.id = "user-7";
  cook.name = "Nadia";
  cook.rights = {"orders", "kitchen"};
  cook.branchIds = {"branch-main"};
  // The padding and the capitals are deliberate: the login further down uses the trimmed,
  // lower-case forms and must reach the same account.
  const app::StaffLoginResult made =
      await(logins.createStaffLogin(" Nadia@Grill.test ", "  nadia-pass  ", grill(), cook));
  ASSERT_TRUE(made.ok()) << made.sentence().toStdString();
  EXPECT_FALSE(made->uid.isEmpty());
  EXPECT_EQ(made->sessionRole, "staff");
  // The owner stays signed in on this device.
  EXPECT_NE(auth().currentUser()->uid, made->uid);

  const DocumentSnapshot doc = await(admin->get("restaurantUsers/" + made->uid));
  EXPECT_EQ(doc.data["localUserId"], Value("user-7"));
  EXPECT_EQ(doc.data["restaurantSlug"], Value("grill"));
  // No secret lands in the cloud's user document.
  for (const auto& [key, value] : doc.data)
    EXPECT_EQ(value.textForm().indexOf("nadia-pass"), -1) << key.toStdString();

  // A second creation with the same e-mail is refused with the sign-in service's sentence.
  const app::StaffLoginResult again =
      await(logins.createStaffLogin("nadia@grill.test", "nadia-pass", grill(), cook));
  EXPECT_TRUE(again.refusedFor(RestaurantUserRefusal::kEmailInUse));
  EXPECT_EQ(again.sentence(), "This email already has a login.");

  // With the owner signed out, the login below has to stand on the new account's own password.
  await(auth().signOut());
  const RestaurantUserAuthService restaurantLogins(context());
  const RestaurantUserAuthResult login =
      await(restaurantLogins.login("nadia@grill.test", "nadia-pass", "grill"));
  ASSERT_TRUE(login.ok()) << login.sentence().toStdString();
  EXPECT_EQ(login->uid, made->uid);
  EXPECT_EQ(login->branchIds, models::KeySet{"branch-main"});
}

TEST_F(ScreenCloudLayersTest, WithoutTheCloudTheUsersScreenIsToldSoAndNothingIsCreated) {
  app::CloudStaffLoginService logins([] { return CloudContext{}; });
  models::AppUser cook;
  cook.id = "user-7";
  const app::StaffLoginResult made =
      await(logins.createStaffLogin("nadia@grill.test", "nadia-pass", grill(), cook));
  EXPECT_TRUE(made.refusedFor(app::StaffLoginService::kNotConnected));
  EXPECT_EQ(made.sentence(), app::StaffLoginService::notConnectedMessage());
  // No account was made.
  EXPECT_FALSE(
      awaitError(auth().signInWithPassword("nadia@grill.test", "nadia-pass")).code().isEmpty());
}

TEST_F(ScreenCloudLayersTest, ThePhoneMenuSwitchWritesTheRecordAndThePublicStatus) {
  app::CloudQuorvelPublisher publisher(source());
  models::AdminRestaurantRecord record = grill();
  record.quorvelEnabled = false;
  // The record starts with the switch off, so the first pass shows that the argument decides what
  // is written. The pass with false comes last, and that is the value the guest reads afterwards.
  for (const bool on : {true, false}) {
    ASSERT_TRUE(await(publisher.setRestaurantQuorvelEnabled(record, on)));
    const DocumentSnapshot client = await(admin->get("restaurantClients/grill"));
    EXPECT_EQ(client.data["quorvelEnabled"], Value(on));
    const DocumentSnapshot status = await(admin->get("publicRestaurantStatus/grill"));
    ASSERT_TRUE(status.exists);
    EXPECT_EQ(status.data["quorvelEnabled"], Value(on));
    EXPECT_EQ(status.data["restaurantName"], Value("Grill House"));
  }
  // A guest's phone reads the switch from the public status.
  FirebaseBackend phone(emulators.options());
  ASSERT_TRUE(await(phone.start()));
  await(phone.defaultApp().auth().signInAnonymously());
  const RestaurantCloudIdentityService guest(CloudContext{&phone, {}, core::systemClock()});
  const auto seen = await(guest.fetchPublicRestaurantStatus("grill"));
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->quorvelEnabled);

  EXPECT_FALSE(await(app::CloudQuorvelPublisher([] {
                       return CloudContext{};
                     }).setRestaurantQuorvelEnabled(record, true)));
}

}  // namespace
}  // namespace cloud::testing
