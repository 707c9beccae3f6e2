#include "cloud/restaurant_user_auth_service.h"

#include "service_fixture.h"

namespace cloud::testing {
namespace {

class RestaurantUserAuthTest : public ServiceFixture {
 protected:
  RestaurantUserAuthService service{context};

  static models::AppUser staff(std::initializer_list<QString> rights,
                               std::initializer_list<QString> branches = {}) {
    models::AppUser u;
    u.id = QStringLiteral("user-42");
    u.name = QStringLiteral("Maya");
    for (const auto& r : rights) u.rights.insert(r);
    for (const auto& b : branches) u.branchIds.insert(b);
    return u;
  }
};

TEST_F(RestaurantUserAuthTest, LoginFlows) {
  const QString cashier = addMember("cashier@grill.test", "grill", "staff", {"orders"});
  addMember("away@grill.test", "grill", "staff", {"orders"}, {}, false);
  addMember("other@grill.test", "elsewhere", "owner", {"admin"});
  const QString noFlag = addMember("noflag@grill.test", "grill", "", {}, {}, std::nullopt);
  backend.addAccount("nodoc@grill.test", "member-pass");
  const struct {
    const char* email;
    const char* password;
    const char* slug;
    bool ok;
    const char* message;
    bool staysSignedIn;
  } cases[] = {
      {" Cashier@Grill.test ", " member-pass ", " GRILL ", true, "Restaurant login successful.",
       true},
      {"cashier@grill.test", "wrong-pass", "grill", false,
       "Restaurant username or password is incorrect.", false},
      {"away@grill.test", "member-pass", "grill", false,
       "This user is not active for this restaurant.", false},
      {"other@grill.test", "member-pass", "grill", false,
       "This user is not active for this restaurant.", false},
      {"nodoc@grill.test", "member-pass", "grill", false,
       "This user is not active for this restaurant.", false},
      {"noflag@grill.test", "member-pass", "grill", true, "Restaurant login successful.", true},
      {"cashier@grill.test", "member-pass", "  ", false,
       "Restaurant username and password are required.", false},
      {"", "member-pass", "grill", false, "Restaurant username and password are required.", false},
  };
  for (const auto& c : cases) {
    const RestaurantUserAuthResult r = await(service.login(c.email, c.password, c.slug));
    EXPECT_EQ(r.ok, c.ok) << c.email;
    EXPECT_EQ(r.message, c.message) << c.email;
    EXPECT_EQ(auth().currentUser().has_value(), c.staysSignedIn) << c.email;
    if (r.ok) {
      EXPECT_EQ(r.uid, r.session->uid);
      EXPECT_EQ(r.session->restaurantSlug, "grill");
    }
    await(service.signOut());
  }

  const RestaurantUserAuthResult plain =
      await(service.login("noflag@grill.test", "member-pass", "grill"));
  EXPECT_EQ(plain.session->uid, noFlag);
  EXPECT_EQ(plain.session->role, "staff");
  EXPECT_TRUE(plain.session->active);
  EXPECT_TRUE(plain.session->branchIds.empty());
  await(service.signOut());

  // A read that fails after the sign-in leaves the account signed in and names the error.
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  const RestaurantUserAuthResult failed =
      await(service.login("cashier@grill.test", "member-pass", "grill"));
  EXPECT_EQ(failed.message, "Restaurant login failed: The cloud service is unavailable.");
  EXPECT_EQ(auth().currentUser()->uid, cashier);
}

TEST_F(RestaurantUserAuthTest, CurrentSessionIsOnlyForRealAccountsOfTheRestaurant) {
  EXPECT_FALSE(await(service.currentSession("grill")));
  await(auth().signInAnonymously());
  EXPECT_FALSE(await(service.currentSession("grill")));
  await(auth().signOut());
  addMember("cashier@grill.test", "grill", "staff", {"orders", "kitchen"}, {"branch-main"});
  signIn("cashier@grill.test", "member-pass");
  EXPECT_FALSE(await(service.currentSession("  ")));
  EXPECT_FALSE(await(service.currentSession("elsewhere")));
  const auto s = await(service.currentSession("Grill"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->rights, (models::KeySet{"orders", "kitchen"}));
  EXPECT_EQ(s->branchIds, (models::KeySet{"branch-main"}));
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  EXPECT_EQ(awaitError(service.currentSession("grill")).code(), "unavailable");
}

TEST_F(RestaurantUserAuthTest, OwnerLoginIsCreatedByTheOperatorOnly) {
  addOperator();
  addMember("manager@grill.test", "grill", "manager", {"admin"});
  signIn("manager@grill.test", "member-pass");
  RestaurantUserAuthResult r =
      await(service.createOwnerLoginFromAdmin("owner@grill.test", "long-password", restaurant()));
  EXPECT_EQ(r.message, "Sign in as Super Admin to create owner logins.");
  EXPECT_FALSE(backend.hasAccount("owner@grill.test"));
  await(auth().signOut());

  signIn("boss@quorvel.test", "operator-pass");
  const QString operatorUid = auth().currentUser()->uid;
  const struct {
    const char* email;
    const char* password;
    const char* message;
  } refused[] = {
      {"owner@grill.test", "seven77",
       "Owner email and password of at least 8 characters are required."},
      {"owner@grill.test", " 1234567  ",
       "Owner email and password of at least 8 characters are required."},
      {"  ", "long-password", "Owner email and password of at least 8 characters are required."},
      {"someone@grill.test", "long-password", "Use the approved owner email for this restaurant."},
  };
  for (const auto& c : refused)
    EXPECT_EQ(await(service.createOwnerLoginFromAdmin(c.email, c.password, restaurant())).message,
              c.message);
  EXPECT_FALSE(backend.hasAccount("owner@grill.test"));

  r = await(service.createOwnerLoginFromAdmin(" OWNER@grill.test ", " 12345678  ", restaurant()));
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(r.message, "Restaurant owner login created.");
  EXPECT_EQ(r.session->role, "owner");
  EXPECT_EQ(r.session->rights, models::KeySet{"admin"});
  // The operator stays signed in; the account creator is signed out again.
  EXPECT_EQ(auth().currentUser()->uid, operatorUid);
  EXPECT_FALSE(backend.app(QLatin1String(RestaurantUserAuthService::kAccountCreatorApp))
                   .auth()
                   .currentUser());
  const ValueMap user = *backend.document("restaurantUsers/" + r.uid);
  QStringList keys;
  for (const auto& [k, v] : user) keys << k;
  EXPECT_EQ(keys, (QStringList{"uid", "email", "restaurantSlug", "restaurantName", "role", "rights",
                               "branchIds", "active", "localUserId", "localUserName", "updatedAt",
                               "createdAt"}));
  EXPECT_EQ(user["email"], Value("owner@grill.test"));
  EXPECT_EQ(user["restaurantSlug"], Value("grill"));
  EXPECT_EQ(user["localUserId"], Value("owner"));
  EXPECT_EQ(user["localUserName"], Value("Salim"));
  EXPECT_EQ(user["updatedAt"], Value("2026-08-08T14:03:05.123"));
  EXPECT_TRUE(user["createdAt"].isTimestamp());
  const ValueMap client = *backend.document("restaurantClients/grill");
  EXPECT_EQ(client, (ValueMap{{"ownerUid", r.uid},
                              {"ownerEmail", "owner@grill.test"},
                              {"cloudAuthEnabled", true},
                              {"cloudUpdatedAt", "2026-08-08T14:03:05.123"}}));
  // The login signs in with the trimmed password.
  await(auth().signOut());
  EXPECT_TRUE(await(service.login("owner@grill.test", "12345678", "grill")).ok);
  await(auth().signOut());

  signIn("boss@quorvel.test", "operator-pass");
  EXPECT_EQ(await(service.createOwnerLoginFromAdmin("owner@grill.test", "12345678", restaurant()))
                .message,
            "This email already has a login.");
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  models::AdminRestaurantRecord other = restaurant();
  other.email = "second@grill.test";
  EXPECT_EQ(
      await(service.createOwnerLoginFromAdmin("second@grill.test", "12345678", other)).message,
      "Owner cloud login failed: The cloud service is unavailable.");
}

TEST_F(RestaurantUserAuthTest, StaffLoginsStayWithinTheCreatorsRights) {
  addOperator();
  addMember("owner@grill.test", "grill", "owner", {"admin"});
  addMember("lead@grill.test", "grill", "manager", {"orders", "kitchen"}, {"branch-2"});
  addMember("cashier@grill.test", "grill", "staff", {"orders"});
  addMember("rival@other.test", "other", "owner", {"admin"});
  const QString beyond = "A staff login cannot have rights or branches beyond your own.";
  const QString notManager =
      "Sign in with an owner or manager login of this restaurant to create staff logins.";
  const struct {
    const char* creator;  // "" nobody, "anonymous" a device
    models::AppUser user;
    QString message;
    QString role;
  } cases[] = {
      {"", staff({"orders"}), notManager, ""},
      {"anonymous", staff({"orders"}), notManager, ""},
      {"cashier@grill.test", staff({"orders"}), notManager, ""},
      {"rival@other.test", staff({"orders"}), notManager, ""},
      {"lead@grill.test", staff({"orders", "cash"}, {"branch-2"}), beyond, ""},
      {"lead@grill.test", staff({"orders"}), beyond, ""},  // every branch
      {"lead@grill.test", staff({"orders"}, {"branch-2"}), "Staff cloud login created.", "staff"},
      {"owner@grill.test", staff({"admin", "orders"}), "Staff cloud login created.", "manager"},
      {"boss@quorvel.test", staff({"admin"}), "Staff cloud login created.", "manager"},
  };
  int n = 0;
  for (const auto& c : cases) {
    await(auth().signOut());
    const QString creator = QString::fromUtf8(c.creator);
    if (creator == "anonymous") {
      await(auth().signInAnonymously());
    } else if (!creator.isEmpty()) {
      signIn(creator, creator.startsWith("boss") ? "operator-pass" : "member-pass");
    }
    const QString email = QStringLiteral("new%1@grill.test").arg(++n);
    const RestaurantUserAuthResult r =
        await(service.createStaffLogin(email, "staff-pass-1", restaurant(), c.user));
    EXPECT_EQ(r.message, c.message) << c.creator;
    EXPECT_EQ(backend.hasAccount(email), r.ok) << c.creator;
    if (!r.ok) continue;
    const ValueMap doc = *backend.document("restaurantUsers/" + r.uid);
    EXPECT_EQ(doc["role"], Value(c.role));
    EXPECT_EQ(doc["localUserId"], Value("user-42"));
    EXPECT_EQ(doc["localUserName"], Value("Maya"));
    EXPECT_EQ(doc["restaurantSlug"], Value("grill"));
    EXPECT_FALSE(backend.app(QLatin1String(RestaurantUserAuthService::kAccountCreatorApp))
                     .auth()
                     .currentUser());
    EXPECT_EQ(auth().currentUser()->email, creator);
  }
  EXPECT_EQ(
      await(service.createStaffLogin("x@grill.test", "short", restaurant(), staff({}))).message,
      "Staff email and password of at least 8 characters are required.");
}

TEST_F(RestaurantUserAuthTest, FriendlyMessagesAndNoFirebase) {
  const struct {
    CloudError error;
    const char* message;
  } cases[] = {
      {CloudError::auth("email-already-in-use"), "This email already has a login."},
      {CloudError::auth("invalid-email"), "Enter a valid email address."},
      {CloudError::auth("weak-password"), "Use a stronger password."},
      {CloudError::auth("wrong-password"), "Username or password is incorrect."},
      {CloudError::auth("invalid-credential"), "Username or password is incorrect."},
      {CloudError::auth("EMAIL-ALREADY-IN-USE", "Some own text."), "Some own text."},
      {CloudError(CloudError::Source::auth, "odd", ""), "Cloud login failed."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RestaurantUserAuthService::friendlyAuthMessage(c.error), c.message);

  backend.setAvailable(false);
  EXPECT_EQ(await(service.login("a@b.c", "12345678", "grill")).message,
            "Online identity is not connected yet.");
  EXPECT_EQ(await(service.createOwnerLoginFromAdmin("owner@grill.test", "12345678", restaurant()))
                .message,
            "Online identity is not connected yet.");
  EXPECT_EQ(
      await(service.createStaffLogin("a@grill.test", "12345678", restaurant(), staff({}))).message,
      "Online identity is not connected yet.");
  EXPECT_FALSE(await(service.currentSession("grill")));
  EXPECT_TRUE(backend.documentCalls().isEmpty());
}

}  // namespace
}  // namespace cloud::testing
