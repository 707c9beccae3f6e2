/*
 * Checks how the operator account is first created: which details are turned down, what a
 * successful setup writes, and why a second setup cannot take over. The document system/superAdmin
 * decides who the operator is, so the tests read it back from the backend besides checking the
 * service's answer. A refused setup must also leave nobody signed in.
 */
#include "cloud/super_admin_auth_service.h"
#include "service_fixture.h"

namespace cloud::testing {
namespace {

class SuperAdminSetupTest : public ServiceFixture {
 protected:
  SuperAdminAuthService service{context};
};

using SetupCode = SuperAdminRefusal;

// Refusals that never reach the cloud, and the sign-in service's own refusals.
TEST_F(SuperAdminSetupTest, RefusedDetails) {
  const QString invalid =
      QStringLiteral("Enter name, username, and matching password of at least 8 characters.");
  // This address has an account but no operator document exists, so the last case is refused
  // because of the account itself.
  backend.addAccount("taken@quorvel.test", "taken-pass");
  const struct {
    const char* name;
    const char* username;
    const char* password;
    const char* confirmation;
    QString code;
    QString sentence;
  } cases[] = {
      {"  ", "boss@quorvel.test", "password1", "password1", SetupCode::kSetupInvalid, invalid},
      {"Boss", "boss.quorvel.test", "password1", "password1", SetupCode::kSetupInvalid, invalid},
      {"Boss", "boss@quorvel.test", "pass123", "pass123", SetupCode::kSetupInvalid, invalid},
      {"Boss", "boss@quorvel.test", "password1", "password2", SetupCode::kSetupInvalid, invalid},
      {"Boss", "taken@quorvel.test", "password1", " password1 ", SetupCode::kOperatorExists,
       QStringLiteral("Super Admin account already exists. Use Login or Forgot password.")},
  };
  // "pass123" has 7 characters, one short of the minimum of 8. In the last case "password1" and "
  // password1 " count as matching because blanks are trimmed; otherwise it would stop at
  // kSetupInvalid and never reach the taken address.
  for (const auto& c : cases) {
    const SuperAdminAuthResult r =
        await(service.createAccount(c.name, c.username, c.password, c.confirmation));
    EXPECT_TRUE(r.refusedFor(c.code)) << c.username << ": " << r.refusal().code.toStdString();
    EXPECT_EQ(r.sentence(), c.sentence) << c.username;
    EXPECT_FALSE(auth().currentUser()) << c.username;
  }
  // None of the refusals may leave an operator document behind, as it would block the real first
  // setup.
  EXPECT_FALSE(backend.document("system/superAdmin"));
  backend.setAvailable(false);
  const SuperAdminAuthResult offline =
      await(service.createAccount("Boss", "boss@quorvel.test", "password1", "password1"));
  EXPECT_TRUE(offline.refusedFor(SetupCode::kCloudUnavailable));
  EXPECT_EQ(offline.sentence(), "Firebase is not connected yet.");
}

// The first setup names its account as the operator; a later one changes nothing and does not
// stay signed in.
TEST_F(SuperAdminSetupTest, OnlyTheFirstSetupCreatesTheOperator) {
  const SuperAdminAuthResult first =
      await(service.createAccount(" Nora ", " Boss@Quorvel.test ", " password1 ", "password1"));
  ASSERT_TRUE(first.ok()) << first.sentence().toStdString();
  EXPECT_EQ(first->name, "Nora");
  EXPECT_EQ(first->email, "boss@quorvel.test");
  const auto doc = backend.document("system/superAdmin");
  ASSERT_TRUE(doc);
  // Kept now, while the new account is signed in, because it is needed after the sign-out to prove
  // that the second setup left the document alone.
  const QString uid = auth().currentUser()->uid;
  EXPECT_EQ((*doc)["uid"], Value(uid));
  EXPECT_EQ((*doc)["email"], Value("boss@quorvel.test"));
  EXPECT_EQ((*doc)["authMode"], Value("email-password-admin-panel"));
  // No login comes between, so setup must leave its account signed in and the document already
  // matching it.
  EXPECT_TRUE(await(service.currentSession()).ok());
  await(service.signOut());

  // The address is new, so the refusal comes from the operator document that exists and not from a
  // clash of accounts.
  const SuperAdminAuthResult second =
      await(service.createAccount("Intruder", "other@quorvel.test", "password2", "password2"));
  EXPECT_TRUE(second.refusedFor(SetupCode::kOperatorExists));
  EXPECT_EQ(second.sentence(), "Super Admin account already exists. Use Login or Forgot password.");
  EXPECT_FALSE(auth().currentUser());
  EXPECT_EQ((*backend.document("system/superAdmin"))["uid"], Value(uid));

  // An operator exists here too, but the armed auth failure decides the answer: kNoNetwork is
  // expected, not kOperatorExists.
  backend.failNextAuthCall(CloudError::auth("network-request-failed"));
  const SuperAdminAuthResult offline =
      await(service.createAccount("Boss", "third@quorvel.test", "password3", "password3"));
  EXPECT_TRUE(offline.refusedFor(SetupCode::kNoNetwork));
  EXPECT_EQ(offline.sentence(), "Internet connection is required for Super Admin login.");
}

}  // namespace
}  // namespace cloud::testing
