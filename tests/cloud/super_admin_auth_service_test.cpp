/*
 * Runs login, session check, password reset and profile check of the sign-in service against the
 * in-memory backend. The tests look at the refusal code as well as the sentence, because several
 * codes share one sentence. A fault is armed on the backend just before the call that should meet
 * it. The cases of a table share one backend, so accounts, sent mails and the signed-in user carry
 * over from one case to the next.
 */
#include "cloud/super_admin_auth_service.h"

#include "service_fixture.h"

namespace cloud::testing {
namespace {

class SuperAdminAuthTest : public ServiceFixture {
 protected:
  SuperAdminAuthService service{context};
};

using OperatorCode = SuperAdminRefusal;

// A blank name, a wrong password and an unknown account all give kCredentialsIncorrect. The cook
// has a correct password but is not the account named in the operator document, so that case ends
// in kNotOperator with the same sentence. The first case also shows that both inputs are trimmed
// and the address is matched without regard to case.
TEST_F(SuperAdminAuthTest, LoginFlows) {
  const QString operatorUid = addOperator();
  backend.addAccount("cook@grill.test", "cook-pass");
  const struct {
    const char* username;
    const char* password;
    std::optional<CloudError> authFailure;
    QString code;  // "": signed in
    const char* sentence;
  } cases[] = {
      {"  BOSS@Quorvel.test ", " operator-pass  ", {}, "", ""},
      {"cook@grill.test", "cook-pass", {}, OperatorCode::kNotOperator, "Username and password is incorrect."},
      {"boss@quorvel.test",
       "wrong",
       {},
       OperatorCode::kCredentialsIncorrect,
       "Username and password is incorrect."},
      {"nobody@quorvel.test",
       "x",
       {},
       OperatorCode::kCredentialsIncorrect,
       "Username and password is incorrect."},
      {"   ", "operator-pass", {}, OperatorCode::kCredentialsIncorrect, "Username and password is incorrect."},
      {"boss@quorvel.test",
       "  ",
       {},
       OperatorCode::kCredentialsIncorrect,
       "Username and password is incorrect."},
      {"boss@quorvel.test", "operator-pass", CloudError::auth("network-request-failed"),
       OperatorCode::kCredentialsIncorrect, "Username and password is incorrect."},
      {"boss@quorvel.test", "operator-pass", CloudError::documents("unavailable"),
       OperatorCode::kLoginIncomplete, "Super Admin login could not be completed. Try again."},
  };
  for (const auto& c : cases) {
    // Both faults strike the auth call, but their kind decides the answer: an auth error such as
    // network-request-failed is reported as wrong credentials, while a documents error is reported
    // as kLoginIncomplete.
    if (c.authFailure) backend.failNextAuthCall(*c.authFailure);
    const SuperAdminAuthResult r = await(service.login(c.username, c.password));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.username;
    EXPECT_EQ(r.refusal().code, c.code) << c.username;
    EXPECT_EQ(r.sentence(), c.sentence) << c.username;
    if (r.ok()) {
      EXPECT_EQ(r->name, "Operator One");
      EXPECT_EQ(r->email, "boss@quorvel.test");
      EXPECT_EQ(auth().currentUser()->uid, operatorUid);
      // Ends the successful session, so that the next case does not begin with the operator
      // already signed in.
      await(service.signOut());
    } else {
      // Nobody stays signed in after a refused login, also not an account that is no operator.
      EXPECT_FALSE(auth().currentUser()) << c.username;
    }
  }
}

TEST_F(SuperAdminAuthTest, SessionIsCheckedAgainstTheOperatorDocument) {
  SuperAdminAuthResult r = await(service.currentSession());
  EXPECT_TRUE(r.refusedFor(OperatorCode::kNoSession));
  EXPECT_EQ(r.sentence(), "No active Super Admin session.");
  // The empty name keeps the field out of the document, which forces the fallback name checked
  // below.
  addOperator("boss@quorvel.test", "");
  signIn("boss@quorvel.test", "operator-pass");
  r = await(service.currentSession());
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_EQ(r->name, "Super Admin");  // no name in the document, no display name on the account
  EXPECT_EQ(r->email, "boss@quorvel.test");

  // Another account named by the document: the signed-in one is no longer the operator.
  backend.putDocument("system/superAdmin", ValueMap{{"uid", "someone-else"}});
  // The account stays the same and just the document has changed, so this refusal shows that the
  // uid is compared again on a later call and not remembered from the earlier success.
  r = await(service.currentSession());
  EXPECT_TRUE(r.refusedFor(OperatorCode::kNotOperator));
  EXPECT_EQ(r.sentence(), "Username and password is incorrect.");
  EXPECT_FALSE(await(signedInAccountIsOperator(context)));

  // A read that fails says nothing about the account.
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  // The document still names someone else, yet kUnverified is expected and not kNotOperator: the
  // read fails before there is a uid to compare.
  r = await(service.currentSession());
  EXPECT_TRUE(r.refusedFor(OperatorCode::kUnverified));
  EXPECT_EQ(r.sentence(), "Super Admin session could not be verified. Check internet and refresh.");
}

// A blank name is refused as kUsernameIncorrect, but an unknown one, even without an at sign, gets
// the credentials refusal. The upper-case NETWORK-REQUEST-FAILED must still map to kNoNetwork, so
// error codes are matched without regard to case. An error that is not from auth falls through to
// kResetNotSent.
TEST_F(SuperAdminAuthTest, PasswordResetFlows) {
  addOperator();
  const struct {
    const char* username;
    std::optional<CloudError> failure;
    QString code;  // "": sent
    const char* sentence;
  } cases[] = {
      {" Boss@Quorvel.test ", {}, "", ""},
      {"  ", {}, OperatorCode::kUsernameIncorrect, "Username is incorrect."},
      {"nobody@quorvel.test", {}, OperatorCode::kCredentialsIncorrect, "Username and password is incorrect."},
      {"no-at-sign", {}, OperatorCode::kCredentialsIncorrect, "Username and password is incorrect."},
      {"boss@quorvel.test", CloudError::auth("invalid-email"), OperatorCode::kUsernameIncorrect,
       "Username is incorrect."},
      {"boss@quorvel.test", CloudError::auth("NETWORK-REQUEST-FAILED"), OperatorCode::kNoNetwork,
       "Internet connection is required for Super Admin login."},
      {"boss@quorvel.test", CloudError::documents("unavailable"), OperatorCode::kResetNotSent,
       "Password reset email could not be sent."},
  };
  for (const auto& c : cases) {
    if (c.failure) backend.failNextAuthCall(*c.failure);
    const core::Result<> r = await(service.sendPasswordResetEmail(c.username));
    EXPECT_EQ(r.ok(), c.code.isEmpty()) << c.username;
    EXPECT_EQ(r.refusal().code, c.code) << c.username;
    EXPECT_EQ(r.sentence(), c.sentence) << c.username;
  }
  EXPECT_EQ(backend.passwordResetEmails(), QStringList{"boss@quorvel.test"});
  EXPECT_EQ(SuperAdminAuthService::passwordResetSentMessage(),
            "Password reset email sent. Open your email to set a new password.");
  // These two error codes do not come up in the tables above, so their sentences are checked
  // directly on the static function.
  EXPECT_EQ(SuperAdminAuthService::friendlyAuthMessage(CloudError::auth("email-already-in-use")),
            "Super Admin account already exists. Use Login or Forgot password.");
  EXPECT_EQ(SuperAdminAuthService::friendlyAuthMessage(CloudError::auth("weak-password")),
            "Password must be at least 8 characters.");
}

TEST_F(SuperAdminAuthTest, ProfileExistsAndNoFirebase) {
  EXPECT_FALSE(await(service.profileExists()));
  addOperator();
  EXPECT_TRUE(await(service.profileExists()));
  // A denied read must count as an existing profile. Treating it as absent would report that no
  // operator is set up when the answer is simply not known.
  backend.failNextDocumentCall(CloudError::documents("permission-denied"));
  EXPECT_TRUE(await(service.profileExists()));

  // The count is taken before the backend goes away, so the comparison at the end covers the
  // profile check, login, session and reset together.
  const qsizetype callsBefore = backend.documentCalls().size();
  backend.setAvailable(false);
  EXPECT_FALSE(service.canUseFirebase());
  EXPECT_FALSE(await(service.profileExists()));
  // These credentials belong to the operator added above, so the refusal can come from the
  // unavailable backend alone.
  const SuperAdminAuthResult login = await(service.login("boss@quorvel.test", "operator-pass"));
  EXPECT_TRUE(login.refusedFor(OperatorCode::kCloudUnavailable));
  EXPECT_EQ(login.sentence(), "Firebase is not connected yet.");
  const SuperAdminAuthResult session = await(service.currentSession());
  EXPECT_TRUE(session.refusedFor(OperatorCode::kCloudUnavailable));
  EXPECT_EQ(session.sentence(), "Firebase is not connected yet.");
  const core::Result<> reset = await(service.sendPasswordResetEmail("boss@quorvel.test"));
  EXPECT_TRUE(reset.refusedFor(OperatorCode::kCloudUnavailable));
  EXPECT_EQ(reset.sentence(), "Firebase is not connected yet.");
  EXPECT_EQ(backend.documentCalls().size(), callsBefore);  // nothing is asked of the cloud
  EXPECT_FALSE(auth().currentUser());
}

}  // namespace
}  // namespace cloud::testing
