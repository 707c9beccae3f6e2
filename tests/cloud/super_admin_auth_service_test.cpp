#include "cloud/super_admin_auth_service.h"

#include "service_fixture.h"

namespace cloud::testing {
namespace {

class SuperAdminAuthTest : public ServiceFixture {
 protected:
  SuperAdminAuthService service{context};
};

TEST_F(SuperAdminAuthTest, LoginFlows) {
  const QString operatorUid = addOperator();
  backend.addAccount("cook@grill.test", "cook-pass");
  const struct {
    const char* username;
    const char* password;
    std::optional<CloudError> authFailure;
    bool ok;
    const char* message;
  } cases[] = {
      {"  BOSS@Quorvel.test ", " operator-pass  ", {}, true, "Super Admin session restored."},
      {"cook@grill.test", "cook-pass", {}, false, "Username and password is incorrect."},
      {"boss@quorvel.test", "wrong", {}, false, "Username and password is incorrect."},
      {"nobody@quorvel.test", "x", {}, false, "Username and password is incorrect."},
      {"   ", "operator-pass", {}, false, "Username and password is incorrect."},
      {"boss@quorvel.test", "  ", {}, false, "Username and password is incorrect."},
      {"boss@quorvel.test", "operator-pass", CloudError::auth("network-request-failed"), false,
       "Username and password is incorrect."},
      {"boss@quorvel.test", "operator-pass", CloudError::documents("unavailable"), false,
       "Super Admin login could not be completed. Try again."},
  };
  for (const auto& c : cases) {
    if (c.authFailure) backend.failNextAuthCall(*c.authFailure);
    const SuperAdminAuthResult r = await(service.login(c.username, c.password));
    EXPECT_EQ(r.ok, c.ok) << c.username;
    EXPECT_EQ(r.message, c.message) << c.username;
    if (r.ok) {
      EXPECT_EQ(r.name, "Operator One");
      EXPECT_EQ(r.email, "boss@quorvel.test");
      EXPECT_EQ(auth().currentUser()->uid, operatorUid);
      await(service.signOut());
    } else {
      EXPECT_TRUE(r.name.isEmpty());
      // Nobody stays signed in after a refused login, also not an account that is no operator.
      EXPECT_FALSE(auth().currentUser()) << c.username;
    }
  }
}

TEST_F(SuperAdminAuthTest, SessionIsCheckedAgainstTheOperatorDocument) {
  EXPECT_EQ(await(service.currentSession()).message, "No active Super Admin session.");
  addOperator("boss@quorvel.test", "");
  signIn("boss@quorvel.test", "operator-pass");
  SuperAdminAuthResult r = await(service.currentSession());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.name, "Super Admin");  // no name in the document, no display name on the account

  // Another account named by the document: the signed-in one is no longer the operator.
  backend.putDocument("system/superAdmin", ValueMap{{"uid", "someone-else"}});
  r = await(service.currentSession());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Username and password is incorrect.");
  EXPECT_FALSE(await(signedInAccountIsOperator(context)));

  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  EXPECT_EQ(await(service.currentSession()).message,
            "Super Admin session could not be verified. Check internet and refresh.");
}

TEST_F(SuperAdminAuthTest, PasswordResetFlows) {
  addOperator();
  const struct {
    const char* username;
    std::optional<CloudError> failure;
    bool ok;
    const char* message;
  } cases[] = {
      {" Boss@Quorvel.test ",
       {},
       true,
       "Password reset email sent. Open your email to set a new password."},
      {"  ", {}, false, "Username is incorrect."},
      {"nobody@quorvel.test", {}, false, "Username and password is incorrect."},
      {"no-at-sign", {}, false, "Username and password is incorrect."},
      {"boss@quorvel.test", CloudError::auth("invalid-email"), false, "Username is incorrect."},
      {"boss@quorvel.test", CloudError::auth("NETWORK-REQUEST-FAILED"), false,
       "Internet connection is required for Super Admin login."},
      {"boss@quorvel.test", CloudError::documents("unavailable"), false,
       "Password reset email could not be sent."},
  };
  for (const auto& c : cases) {
    if (c.failure) backend.failNextAuthCall(*c.failure);
    const SuperAdminAuthResult r = await(service.sendPasswordResetEmail(c.username));
    EXPECT_EQ(r.ok, c.ok) << c.username;
    EXPECT_EQ(r.message, c.message) << c.username;
  }
  EXPECT_EQ(backend.passwordResetEmails(), QStringList{"boss@quorvel.test"});
  EXPECT_EQ(SuperAdminAuthService::friendlyAuthMessage(CloudError::auth("email-already-in-use")),
            "Super Admin account already exists. Use Login or Forgot password.");
  EXPECT_EQ(SuperAdminAuthService::friendlyAuthMessage(CloudError::auth("weak-password")),
            "Password must be at least 8 characters.");
}

TEST_F(SuperAdminAuthTest, ProfileExistsAndNoFirebase) {
  EXPECT_FALSE(await(service.profileExists()));
  addOperator();
  EXPECT_TRUE(await(service.profileExists()));
  backend.failNextDocumentCall(CloudError::documents("permission-denied"));
  EXPECT_TRUE(await(service.profileExists()));

  const qsizetype callsBefore = backend.documentCalls().size();
  backend.setAvailable(false);
  EXPECT_FALSE(service.canUseFirebase());
  EXPECT_FALSE(await(service.profileExists()));
  EXPECT_EQ(await(service.login("boss@quorvel.test", "operator-pass")).message,
            "Firebase is not connected yet.");
  EXPECT_EQ(await(service.currentSession()).message, "Firebase is not connected yet.");
  EXPECT_EQ(await(service.sendPasswordResetEmail("boss@quorvel.test")).message,
            "Firebase is not connected yet.");
  EXPECT_EQ(backend.documentCalls().size(), callsBefore);  // nothing is asked of the cloud
  EXPECT_FALSE(auth().currentUser());
}

}  // namespace
}  // namespace cloud::testing
