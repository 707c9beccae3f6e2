/*
 * Exercises sign-in, the current session and the creation of owner and staff logins for a
 * restaurant. A login needs two things that must agree: an auth account and a restaurantUsers
 * document that names the restaurant and is active. The service answers with a result that holds
 * either the session or a refusal with a code and a sentence for the screen. New accounts are made
 * through a separate app, so that the person creating them stays signed in on the main one. That
 * signed-in state carries over between steps, so the tests sign out wherever the next step must
 * start clean.
 */
#include "cloud/restaurant_user_auth_service.h"

#include "service_fixture.h"

namespace cloud::testing {
namespace {

class RestaurantUserAuthTest : public ServiceFixture {
 protected:
  RestaurantUserAuthService service{context};

  // Builds the local user a staff login is made for. The fixed id and name turn up again in the
  // stored document, and leaving the branches out means access to every branch.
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

using UserCode = RestaurantUserRefusal;

TEST_F(RestaurantUserAuthTest, LoginFlows) {
  const QString cashier = addMember("cashier@grill.test", "grill", "staff", {"orders"});
  // The last argument is the active flag: false makes an inactive member, and nullopt further down
  // leaves the field out of the document.
  addMember("away@grill.test", "grill", "staff", {"orders"}, {}, false);
  addMember("other@grill.test", "elsewhere", "owner", {"admin"});
  const QString noFlag = addMember("noflag@grill.test", "grill", "", {}, {}, std::nullopt);
  // An account with a valid password but no restaurantUsers document, so only the second half of
  // the login can fail.
  backend.addAccount("nodoc@grill.test", "member-pass");
  // The email is trimmed and put in lower case, and so is the slug, while the password is only
  // trimmed. An inactive member, a member of another restaurant and an account without a document
  // share one code and sentence. A blank slug is answered like a missing email.
  const struct {
    const char* email;
    const char* password;
    const char* slug;
    QString code;  // "": signed in
    const char* sentence;
    bool staysSignedIn;
  } cases[] = {
      {" Cashier@Grill.test ", " member-pass ", " GRILL ", "", "", true},
      {"cashier@grill.test", "wrong-pass", "grill", UserCode::kCredentialsIncorrect,
       "Restaurant username or password is incorrect.", false},
      {"away@grill.test", "member-pass", "grill", UserCode::kUserInactive,
       "This user is not active for this restaurant.", false},
      {"other@grill.test", "member-pass", "grill", UserCode::kUserInactive,
       "This user is not active for this restaurant.", false},
      {"nodoc@grill.test", "member-pass", "grill", UserCode::kUserInactive,
       "This user is not active for this restaurant.", false},
      {"noflag@grill.test", "member-pass", "grill", "", "", true},
      {"cashier@grill.test", "member-pass", "  ", UserCode::kCredentialsMissing,
       "Restaurant username and password are required.", false},
      {"", "member-pass", "grill", UserCode::kCredentialsMissing,
       "Restaurant username and password are required.", false},
  };
  for (const auto& c : cases) {
    const RestaurantUserAuthResult r = await(service.login(c.email, c.password, c.slug));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.email;
    EXPECT_EQ(r.refusal().code, c.code) << c.email;
    EXPECT_EQ(r.sentence(), c.sentence) << c.email;
    // Where the password was right but the membership was not, the service has to sign the account
    // out again, or a refused user would remain signed in.
    EXPECT_EQ(auth().currentUser().has_value(), c.staysSignedIn) << c.email;
    if (r.ok()) {
      EXPECT_EQ(r->uid, auth().currentUser()->uid);
      EXPECT_EQ(r->restaurantSlug, "grill");
    }
    // Without this the session of an accepted row would still be there when the next row checks
    // that nobody is signed in.
    await(service.signOut());
  }

  const RestaurantUserAuthResult plain =
      await(service.login("noflag@grill.test", "member-pass", "grill"));
  ASSERT_TRUE(plain.ok()) << plain.sentence().toStdString();
  EXPECT_EQ(plain->uid, noFlag);
  // The member was stored with an empty role and no active flag; the session reads these as
  // "staff" and active.
  EXPECT_EQ(plain->role, "staff");
  EXPECT_TRUE(plain->active);
  EXPECT_TRUE(plain->branchIds.empty());
  await(service.signOut());

  // A read that fails after the sign-in leaves the account signed in and names the error.
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  const RestaurantUserAuthResult failed =
      await(service.login("cashier@grill.test", "member-pass", "grill"));
  // The password had already been accepted when reading the document failed, so this is neither a
  // credentials nor a membership refusal. The sentence joins a fixed beginning with the one for
  // the error.
  EXPECT_TRUE(failed.refusedFor(UserCode::kLoginFailed));
  EXPECT_EQ(failed.sentence(), "Restaurant login failed: The cloud service is unavailable.");
  EXPECT_EQ(auth().currentUser()->uid, cashier);
}

TEST_F(RestaurantUserAuthTest, CurrentSessionIsOnlyForRealAccountsOfTheRestaurant) {
  // Nobody being signed in is an ordinary answer here, an empty session and not an error.
  EXPECT_FALSE(await(service.currentSession("grill")));
  await(auth().signInAnonymously());
  // An anonymous sign-in does give a current user, but one without a restaurant login, so there is
  // still no session.
  EXPECT_FALSE(await(service.currentSession("grill")));
  await(auth().signOut());
  addMember("cashier@grill.test", "grill", "staff", {"orders", "kitchen"}, {"branch-main"});
  signIn("cashier@grill.test", "member-pass");
  EXPECT_FALSE(await(service.currentSession("  ")));
  // The same signed-in account has a session only for its own restaurant; the slug is compared
  // without regard to case, as "Grill" shows next.
  EXPECT_FALSE(await(service.currentSession("elsewhere")));
  const auto s = await(service.currentSession("Grill"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->rights, (models::KeySet{"orders", "kitchen"}));
  EXPECT_EQ(s->branchIds, (models::KeySet{"branch-main"}));
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  // Unlike login, which wraps a failed read in a refusal, this call passes the error on through
  // its future, so callers have to handle it.
  EXPECT_EQ(awaitError(service.currentSession("grill")).code(), "unavailable");
}

TEST_F(RestaurantUserAuthTest, OwnerLoginIsCreatedByTheOperatorOnly) {
  addOperator();
  addMember("manager@grill.test", "grill", "manager", {"admin"});
  // The admin right inside a restaurant is not enough: creating an owner login is left to the
  // operator.
  signIn("manager@grill.test", "member-pass");
  RestaurantUserAuthResult r =
      await(service.createOwnerLoginFromAdmin("owner@grill.test", "long-password", restaurant()));
  EXPECT_TRUE(r.refusedFor(UserCode::kNotOperator));
  EXPECT_EQ(r.sentence(), "Sign in as Super Admin to create owner logins.");
  // The refusal comes before an account is made, so the email stays free for the operator's
  // attempt below.
  EXPECT_FALSE(backend.hasAccount("owner@grill.test"));
  await(auth().signOut());

  signIn("boss@quorvel.test", "operator-pass");
  // Kept for comparison after the creation, which signs in another account in between.
  const QString operatorUid = auth().currentUser()->uid;
  // Length is measured after trimming: " 1234567  " has ten characters but only seven count, one
  // short of the limit. The last row has valid credentials but not the email stored for this
  // restaurant.
  const struct {
    const char* email;
    const char* password;
    QString code;
    const char* sentence;
  } refused[] = {
      {"owner@grill.test", "seven77", UserCode::kCredentialsInvalid,
       "Owner email and password of at least 8 characters are required."},
      {"owner@grill.test", " 1234567  ", UserCode::kCredentialsInvalid,
       "Owner email and password of at least 8 characters are required."},
      {"  ", "long-password", UserCode::kCredentialsInvalid,
       "Owner email and password of at least 8 characters are required."},
      {"someone@grill.test", "long-password", UserCode::kOwnerEmailMismatch,
       "Use the approved owner email for this restaurant."},
  };
  for (const auto& c : refused) {
    const RestaurantUserAuthResult no =
        await(service.createOwnerLoginFromAdmin(c.email, c.password, restaurant()));
    EXPECT_EQ(no.refusal().code, c.code) << c.email;
    EXPECT_EQ(no.sentence(), c.sentence) << c.email;
  }
  EXPECT_FALSE(backend.hasAccount("owner@grill.test"));

  // The email is trimmed and put in lower case before it is compared with the approved one. The
  // password comes down to exactly eight characters, the shortest that is accepted.
  r = await(service.createOwnerLoginFromAdmin(" OWNER@grill.test ", " 12345678  ", restaurant()));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_EQ(r->role, "owner");
  EXPECT_EQ(r->rights, models::KeySet{"admin"});
  EXPECT_TRUE(backend.hasAccount("owner@grill.test"));
  // The operator stays signed in; the account creator is signed out again.
  EXPECT_EQ(auth().currentUser()->uid, operatorUid);
  EXPECT_FALSE(backend.app(QLatin1String(RestaurantUserAuthService::kAccountCreatorApp))
                   .auth()
                   .currentUser());
  const ValueMap user = *backend.document("restaurantUsers/" + r->uid);
  // The names are compared in the order the map gives them, so a field that is added, dropped or
  // moved in the stored document makes this fail.
  QStringList keys;
  for (const auto& [k, v] : user) keys << k;
  EXPECT_EQ(keys, (QStringList{"uid", "email", "restaurantSlug", "restaurantName", "role", "rights",
                               "branchIds", "active", "localUserId", "localUserName", "updatedAt",
                               "createdAt"}));
  EXPECT_EQ(user["email"], Value("owner@grill.test"));
  EXPECT_EQ(user["restaurantSlug"], Value("grill"));
  EXPECT_EQ(user["localUserId"], Value("owner"));
  EXPECT_EQ(user["localUserName"], Value("Salim"));
  // The update time is text from the test's fixed clock, while the creation time is stored as a
  // real timestamp.
  EXPECT_EQ(user["updatedAt"], Value("2026-08-08T14:03:05.123"));
  EXPECT_TRUE(user["createdAt"].isTimestamp());
  // Nothing was published for this restaurant before, so the record holds exactly the four fields
  // that creating an owner login writes.
  const ValueMap client = *backend.document("restaurantClients/grill");
  EXPECT_EQ(client, (ValueMap{{"ownerUid", r->uid},
                              {"ownerEmail", "owner@grill.test"},
                              {"cloudAuthEnabled", true},
                              {"cloudUpdatedAt", "2026-08-08T14:03:05.123"}}));
  // The login signs in with the trimmed password.
  await(auth().signOut());
  EXPECT_TRUE(await(service.login("owner@grill.test", "12345678", "grill")).ok());
  await(auth().signOut());

  signIn("boss@quorvel.test", "operator-pass");
  // The email is the approved one and the password is long enough, so the refusal can only come
  // from the account that already exists.
  const RestaurantUserAuthResult taken =
      await(service.createOwnerLoginFromAdmin("owner@grill.test", "12345678", restaurant()));
  EXPECT_TRUE(taken.refusedFor(UserCode::kEmailInUse));
  EXPECT_EQ(taken.sentence(), "This email already has a login.");
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  // The copy gets the new email as its approved one; otherwise the call would be refused for a
  // mismatch before reaching the prepared failure.
  models::AdminRestaurantRecord other = restaurant();
  other.email = "second@grill.test";
  const RestaurantUserAuthResult down =
      await(service.createOwnerLoginFromAdmin("second@grill.test", "12345678", other));
  EXPECT_TRUE(down.refusedFor(UserCode::kLoginNotCreated));
  EXPECT_EQ(down.sentence(), "Owner cloud login failed: The cloud service is unavailable.");
}

// Checks who may create staff logins and how far they reach: the creator must run this restaurant
// or be the operator, and the new user's rights and branches must lie within the creator's own.
TEST_F(RestaurantUserAuthTest, StaffLoginsStayWithinTheCreatorsRights) {
  addOperator();
  addMember("owner@grill.test", "grill", "owner", {"admin"});
  // This manager can pass on orders and kitchen, for branch-2 only, which decides the three rows
  // that name this login.
  addMember("lead@grill.test", "grill", "manager", {"orders", "kitchen"}, {"branch-2"});
  addMember("cashier@grill.test", "grill", "staff", {"orders"});
  addMember("rival@other.test", "other", "owner", {"admin"});
  const QString beyond = "A staff login cannot have rights or branches beyond your own.";
  const QString notManager =
      "Sign in with an owner or manager login of this restaurant to create staff logins.";
  // An ordinary member and the owner of another restaurant are refused just like nobody at all.
  // The lead fails once over the cash right and once because no branches means all of them. The
  // admin right covers every other right, and a user who gets it is stored as manager, otherwise
  // as staff.
  const struct {
    const char* creator;  // "" nobody, "anonymous" a device
    models::AppUser user;
    QString code;  // "": created
    QString sentence;
    QString role;
  } cases[] = {
      {"", staff({"orders"}), UserCode::kNotManager, notManager, ""},
      {"anonymous", staff({"orders"}), UserCode::kNotManager, notManager, ""},
      {"cashier@grill.test", staff({"orders"}), UserCode::kNotManager, notManager, ""},
      {"rival@other.test", staff({"orders"}), UserCode::kNotManager, notManager, ""},
      {"lead@grill.test", staff({"orders", "cash"}, {"branch-2"}), UserCode::kBeyondOwnRights, beyond, ""},
      {"lead@grill.test", staff({"orders"}), UserCode::kBeyondOwnRights, beyond, ""},  // every branch
      {"lead@grill.test", staff({"orders"}, {"branch-2"}), "", "", "staff"},
      {"owner@grill.test", staff({"admin", "orders"}), "", "", "manager"},
      {"boss@quorvel.test", staff({"admin"}), "", "", "manager"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row starts without a user, so the creator of the row before cannot lend its rights to
    // this one.
    await(auth().signOut());
    const QString creator = QString::fromUtf8(c.creator);
    if (creator == "anonymous") {
      await(auth().signInAnonymously());
    } else if (!creator.isEmpty()) {
      signIn(creator, creator.startsWith("boss") ? "operator-pass" : "member-pass");
    }
    // A fresh email for each row keeps the account check below from seeing an account made by an
    // earlier row.
    const QString email = QStringLiteral("new%1@grill.test").arg(++n);
    const RestaurantUserAuthResult r =
        await(service.createStaffLogin(email, "staff-pass-1", restaurant(), c.user));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.creator;
    EXPECT_EQ(r.refusal().code, c.code) << c.creator;
    EXPECT_EQ(r.sentence(), c.sentence) << c.creator;
    // An account exists exactly when the call succeeded, so a refusal leaves no login behind
    // without its document.
    EXPECT_EQ(backend.hasAccount(email), r.ok()) << c.creator;
    if (!r.ok()) continue;
    const ValueMap doc = *backend.document("restaurantUsers/" + r->uid);
    EXPECT_EQ(doc["role"], Value(c.role));
    EXPECT_EQ(doc["localUserId"], Value("user-42"));
    EXPECT_EQ(doc["localUserName"], Value("Maya"));
    EXPECT_EQ(doc["restaurantSlug"], Value("grill"));
    // The app that makes accounts must end signed out, while the main app still holds the creator,
    // as the last check of the loop shows.
    EXPECT_FALSE(backend.app(QLatin1String(RestaurantUserAuthService::kAccountCreatorApp))
                     .auth()
                     .currentUser());
    EXPECT_EQ(auth().currentUser()->email, creator);
  }
  // The operator from the last row is still signed in, so the refusal is about the five-character
  // password and not about the creator.
  const RestaurantUserAuthResult shortPassword =
      await(service.createStaffLogin("x@grill.test", "short", restaurant(), staff({})));
  EXPECT_TRUE(shortPassword.refusedFor(UserCode::kCredentialsInvalid));
  EXPECT_EQ(shortPassword.sentence(),
            "Staff email and password of at least 8 characters are required.");
}

TEST_F(RestaurantUserAuthTest, FriendlyMessagesAndNoFirebase) {
  // Known codes get a fixed sentence. Codes are compared with their case, so the upper-case one
  // counts as unknown and shows its own text; with no text either, the general sentence is used.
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

  // With the cloud unavailable, the three calls answer with the same refusal instead of a failed
  // future, although nobody is signed in and other checks would refuse too.
  backend.setAvailable(false);
  const RestaurantUserAuthResult answers[] = {
      await(service.login("a@b.c", "12345678", "grill")),
      await(service.createOwnerLoginFromAdmin("owner@grill.test", "12345678", restaurant())),
      await(service.createStaffLogin("a@grill.test", "12345678", restaurant(), staff({}))),
  };
  for (const RestaurantUserAuthResult& r : answers) {
    EXPECT_TRUE(r.refusedFor(UserCode::kNotConnected));
    EXPECT_EQ(r.sentence(), "Online identity is not connected yet.");
  }
  // The session has no refusal to carry, so here a missing connection looks the same as nobody
  // being signed in.
  EXPECT_FALSE(await(service.currentSession("grill")));
  // The connection is checked first: not one document call was attempted by the four calls above.
  EXPECT_TRUE(backend.documentCalls().isEmpty());
}

}  // namespace
}  // namespace cloud::testing
