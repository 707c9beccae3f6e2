/*
 * Takes three sign-in services through whole sessions: the operator's login, restaurant logins
 * with their creation, and the pairing of a device. Each test makes its accounts first, then runs
 * a table of attempts in which an empty code stands for success. After each attempt it checks the
 * refusal code, the sentence shown and who is signed in, because a refused attempt must not leave
 * the wrong account behind. The steps build on one another, since accounts and pairings made early
 * are used by the later checks.
 */
#include <gtest/gtest.h>

#include "cloud/firestore_device_auth_service.h"
#include "cloud/restaurant_user_auth_service.h"
#include "cloud/super_admin_auth_service.h"
#include "emulator_support.h"

// The sign-in services over the real protocols, with the rules file in force.
namespace cloud::testing {
namespace {

class SignInFlowsTest : public EmulatorTest {
 protected:
  // Settings of a hybrid installation for one restaurant. The device id is padded on purpose: the
  // pairing test expects it in the cloud as "pc-1".
  static models::PosSettings settingsFor(const QString& slug) {
    models::PosSettings s;
    s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    s.firebaseProjectId = QStringLiteral("demo-quorvel");
    s.firestoreRestaurantPath = QStringLiteral("restaurants/") + slug;
    s.installedDeviceId = QStringLiteral(" pc-1 ");
    return s;
  }

  static models::AdminRestaurantRecord grill() {
    models::AdminRestaurantRecord r;
    r.id = QStringLiteral("rest-1");
    r.restaurantName = QStringLiteral("Grill House");
    r.ownerName = QStringLiteral("Salim");
    r.email = QStringLiteral("owner@grill.test");
    r.firestorePath = QStringLiteral("restaurants/grill");
    return r;
  }
};

TEST_F(SignInFlowsTest, OperatorLogin) {
  using R = SuperAdminRefusal;
  SuperAdminAuthService service(context());
  // Signed out, the rules keep the document unreadable, which counts as existing.
  EXPECT_TRUE(await(service.profileExists()));
  // The operator is added only after the first profile check, which has to run while nobody is
  // signed in. The cook has a valid account too, but no operator profile.
  addOperator();
  createAccount("cook@grill.test", "cook-pass");
  const struct {
    const char* username;
    const char* password;
    QString code;  // "": signed in
    const char* sentence;
  } cases[] = {
      {" Boss@Quorvel.test ", " operator-pass ", "", ""},
      {"cook@grill.test", "cook-pass", R::kNotOperator, "Username and password is incorrect."},
      {"boss@quorvel.test", "wrong-pass", R::kCredentialsIncorrect,
       "Username and password is incorrect."},
      {"nobody@quorvel.test", "operator-pass", R::kCredentialsIncorrect,
       "Username and password is incorrect."},
  };
  // The cook's refusal and a wrong password share one sentence, so only the code tells them apart.
  for (const auto& c : cases) {
    const SuperAdminAuthResult r = await(service.login(c.username, c.password));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.username;
    EXPECT_EQ(r.refusal().code, c.code) << c.username;
    EXPECT_EQ(r.sentence(), c.sentence) << c.username;
    // The cook's password is right, yet nobody may be signed in afterwards: the login has to undo
    // a sign-in that turns out not to be an operator's.
    EXPECT_EQ(auth().currentUser().has_value(), r.ok()) << c.username;
    if (r.ok()) {
      EXPECT_EQ(r->name, "Operator One");
      EXPECT_TRUE(await(service.profileExists()));
      EXPECT_TRUE(await(service.currentSession()).ok());
    }
    // Signing out after each case keeps one case's session from satisfying the next case's check.
    await(service.signOut());
  }
  const SuperAdminAuthResult none = await(service.currentSession());
  EXPECT_TRUE(none.refusedFor(R::kNoSession));
  EXPECT_EQ(none.sentence(), "No active Super Admin session.");
  EXPECT_TRUE(await(service.sendPasswordResetEmail("boss@quorvel.test")).ok());
  const core::Result<> unknown = await(service.sendPasswordResetEmail("nobody@quorvel.test"));
  EXPECT_TRUE(unknown.refusedFor(R::kCredentialsIncorrect));
  EXPECT_EQ(unknown.sentence(), "Username and password is incorrect.");
}

TEST_F(SignInFlowsTest, RestaurantLoginsAndTheirCreation) {
  using R = RestaurantUserRefusal;
  RestaurantUserAuthService service(context());
  addOperator();
  // The operator must be signed in before an owner login is created. The length of the uid serves
  // as the condition, so an empty uid stops the test.
  ASSERT_TRUE(await(auth().signInWithPassword("boss@quorvel.test", "operator-pass")).uid.size());

  // The padded, capitalised e-mail and padded password must end up as the plain forms that the
  // second creation and the later login use.
  RestaurantUserAuthResult owner =
      await(service.createOwnerLoginFromAdmin(" Owner@Grill.test ", " owner-pass ", grill()));
  ASSERT_TRUE(owner.ok()) << owner.sentence().toStdString();
  const RestaurantUserAuthResult taken =
      await(service.createOwnerLoginFromAdmin("owner@grill.test", "owner-pass", grill()));
  EXPECT_TRUE(taken.refusedFor(R::kEmailInUse));
  EXPECT_EQ(taken.sentence(), "This email already has a login.");
  // Creation also links the account to the restaurant's record, and the creation time is stored as
  // a real timestamp, not as text.
  EXPECT_EQ(await(admin->get("restaurantClients/grill")).data["ownerUid"], Value(owner->uid));
  EXPECT_TRUE(await(admin->get("restaurantUsers/" + owner->uid)).data["createdAt"].isTimestamp());
  await(service.signOut());

  // The owner signs in and creates a staff login within their rights.
  RestaurantUserAuthResult r = await(service.login("owner@grill.test", "owner-pass", "grill"));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  models::AppUser cashier;
  cashier.id = "user-5";
  cashier.name = "Maya";
  cashier.rights = {"orders"};
  r = await(service.createStaffLogin("maya@grill.test", "maya-pass", grill(), cashier));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_EQ(r->role, "staff");
  // Creating an account must not switch the session to it, or the owner would go on as the new
  // staff member.
  EXPECT_EQ(auth().currentUser()->uid, owner->uid);
  await(service.signOut());

  // The first case shows that the password is trimmed and that the slug is matched without regard
  // to case. The last two have the right password but no active place in the restaurant asked for,
  // so their refusal differs from that of a wrong password.
  const struct {
    const char* email;
    const char* password;
    const char* slug;
    QString code;  // "": signed in
    const char* sentence;
  } cases[] = {
      {"maya@grill.test", " maya-pass ", "GRILL", "", ""},
      {"maya@grill.test", "wrong-pass", "grill", R::kCredentialsIncorrect,
       "Restaurant username or password is incorrect."},
      {"maya@grill.test", "maya-pass", "other", R::kUserInactive,
       "This user is not active for this restaurant."},
      {"boss@quorvel.test", "operator-pass", "grill", R::kUserInactive,
       "This user is not active for this restaurant."},
  };
  for (const auto& c : cases) {
    const RestaurantUserAuthResult login = await(service.login(c.email, c.password, c.slug));
    EXPECT_EQ(login.ok(), c.code.isEmpty()) << c.email;
    EXPECT_EQ(login.refusal().code, c.code) << c.email;
    EXPECT_EQ(login.sentence(), c.sentence) << c.email;
    // The two inactive cases pass the password check, so the service has to sign them out again
    // before it refuses.
    EXPECT_EQ(auth().currentUser().has_value(), login.ok()) << c.email;
    if (login.ok()) {
      EXPECT_TRUE(await(service.currentSession("grill")));
    }
    await(service.signOut());
  }

  // A staff member cannot create logins.
  ASSERT_TRUE(await(service.login("maya@grill.test", "maya-pass", "grill")).ok());
  // The cashier record was good enough for the owner's creation above, so this refusal comes from
  // who is signed in.
  const RestaurantUserAuthResult byStaff =
      await(service.createStaffLogin("x@grill.test", "xxxx-pass", grill(), cashier));
  EXPECT_TRUE(byStaff.refusedFor(R::kNotManager));
  EXPECT_EQ(byStaff.sentence(),
            "Sign in with an owner or manager login of this restaurant to create staff logins.");
}

TEST_F(SignInFlowsTest, DeviceSignInAndPairing) {
  FirestoreDeviceAuthService service(context());
  addMember("manager@grill.test", "grill", "manager", {"admin"});
  addMember("cook@grill.test", "grill", "staff", {"kitchen"});
  const QString notPaired =
      "This device is not paired with this restaurant. An owner or manager must pair it first.";
  // The refused call still leaves an account signed in on the device, and pairing later binds that
  // same account. The uid is therefore taken after this call and not before it.
  EXPECT_EQ(awaitError(service.ensureActivatedDeviceAuth(settingsFor("grill"))).message(),
            notPaired);
  const QString device = auth().currentUser()->uid;

  // The successful pairing stands last because it persists: the refused cases have to run while
  // the device is still unpaired.
  const struct {
    const char* email;
    const char* password;
    QString code;  // "": paired
    const char* sentence;
  } cases[] = {
      {"manager@grill.test", "wrong-pass", DevicePairingRefusal::kCredentialsIncorrect,
       "Owner or manager username or password is incorrect."},
      {"cook@grill.test", "member-pass", DevicePairingRefusal::kNotManager,
       "Only an owner or manager of this restaurant can pair this device."},
      {"manager@grill.test", "member-pass", "", ""},
  };
  for (const auto& c : cases) {
    const DevicePairingResult r =
        await(service.pairDevice(settingsFor("grill"), c.email, c.password));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.email;
    EXPECT_EQ(r.refusal().code, c.code) << c.email;
    EXPECT_EQ(r.sentence(), c.sentence) << c.email;
    // The manager's password is checked without replacing the device's own sign-in, whatever the
    // outcome.
    EXPECT_EQ(auth().currentUser()->uid, device);
  }
  EXPECT_EQ(await(service.ensureActivatedDeviceAuth(settingsFor("grill"))), device);
  const ValueMap record = await(admin->get("restaurantClients/grill")).data;
  EXPECT_EQ(record["activatedAuthUid"], Value(device));
  EXPECT_EQ(record["lastSyncDeviceId"], Value("pc-1"));
  // Pairing holds for one restaurant, so the same device is still refused under another path.
  EXPECT_EQ(awaitError(service.ensureActivatedDeviceAuth(settingsFor("other"))).message(),
            notPaired);
}

}  // namespace
}  // namespace cloud::testing
